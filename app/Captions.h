#pragma once
// The window's texts, exactly as the product shows them. The Persian texts use the
// Arabic forms of yeh (U+064A) and kaf (U+0643); keep them so.

inline constexpr wchar_t WarnLabPCaption[] = L"اخطار! لطفاً ابتدا متن زير را به دقت بخوانيد.";
inline constexpr wchar_t WarnLabECaption[] = L"Warning! Please read the followings first.";
inline constexpr wchar_t DescLabPCaption[] =
    L"با اجراي اين برنامه تمامي فايلها، اطلاعات و تنظيم هاي مربوط به كليه واژه نامه هاي زنتاور (انگليسي از نگارش 7 و زبان هاي ديگر از نگارش 3 به بعد) از روي سيستم شما حذف خواهند شد و شما ديگر قادر به استفاده از هيچكدام از واژه نامه ها نخواهيد بود و بايد آن ها را با استفاده از ديسك هاي اصلي دوباره نصب كنيد. آيا مطمئن هستيد؟";
inline constexpr wchar_t DescLabECaption[] =
    L"After running this software, all files, data and settings of all Zentavor dictionaries (English since version 7 and other languages since version 3) will be deleted from your computer and you won’t be able to use any of the mentioned products, so you have to install them again using original disc(s), Are you sure?";
inline constexpr wchar_t AgreeCBCaption[] = L"بله، موافقم / Yes, Proceed";
inline constexpr wchar_t BeginBtnCaption[] = L"شروع / Begin";
inline constexpr wchar_t ExitBtnCaption[] = L"خروج / Exit";
