/*
 * Turns the facts of a run into one JSON object and writes it to a file as UTF-8. ReportJson
 * builds the whole text in memory from ReportFacts and the run record it may point to; WriteReport
 * opens the target first, so a path that cannot be opened costs no formatting. The ordered JSON
 * type keeps the keys in the order they are assigned here.
 */
#include "app/RunReport.h"

#include "app/Application.h"
#include "app/ExitCodes.h"
#include "platform/OutputFile.h"
#include "run/OwnFiles.h"
#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

namespace {
using Json = nlohmann::ordered_json;

Json TextOrNull(const std::wstring& text) { return text.empty() ? Json(nullptr) : Json(Utf8(text)); }

// Starts from an explicit array: a default Json is null, so an empty list would come out as null
// instead of [].
Json Texts(const std::vector<std::wstring>& texts) {
    Json list = Json::array();
    for (const std::wstring& text : texts) list.push_back(Utf8(text));
    return list;
}
}  // namespace

std::string ReportJson(const ReportFacts& facts) {
    // Stands in when facts.record is null, so every key below is still written and needs no null
    // check.
    static const RunRecord nothing;
    const RunRecord& record = facts.record ? *facts.record : nothing;
    Json report;
    report["program"] = Utf8(Application::Title);
    report["version"] = Utf8(facts.version);
    report["computer"] = TextOrNull(facts.computer);
    report["commandLine"] = Utf8(facts.commandLine);
    report["mode"] = facts.debug ? "debug" : "normal";
    report["exitCode"] = facts.exitCode;
    report["result"] = Utf8(ExitCodeMeaning(facts.exitCode));
    report["start"] = Utf8(facts.start);
    report["end"] = Utf8(facts.end);
    report["log"] = TextOrNull(facts.logPath);
    report["refusal"] = TextOrNull(facts.refusal);
    report["error"] = TextOrNull(facts.error);
    Json products = Json::array();
    // The source is the first test that holds: a product with both a product code and a profile
    // counts as "Windows Installer", and its profile still appears under its own key.
    for (const RunRecord::Product& product : record.products)
        products.push_back({{"name", Utf8(product.name)},
                            {"source", !product.productCode.empty() ? "Windows Installer"
                                       : product.makerValue         ? "maker key value"
                                       : !product.profile.empty()   ? "uninstall entry of one user"
                                                                    : "uninstall entry"},
                            {"profile", TextOrNull(product.profile)},
                            {"productCode", TextOrNull(product.productCode)},
                            {"installerResult", TextOrNull(product.installerResult)}});
    report["productsFound"] = std::move(products);
    report["deleted"] = {{"files", record.filesDeleted}, {"folders", record.foldersDeleted}};
    Json left = Json::array();
    for (const RunRecord::Left& entry : record.left)
        left.push_back({{"path", Utf8(entry.path)}, {"reason", Utf8(entry.reason)}});
    report["left"] = std::move(left);
    report["restartDeletions"] = Texts(record.restartDeletions);
    report["protectedSkips"] = Texts(record.protectedSkips);
    report["traces"] = Texts(record.traces);
    Json users = Json::array();
    for (const RunRecord::UserRegistry& user : record.userRegistries)
        users.push_back({{"profile", Utf8(user.profile)}, {"sid", Utf8(user.sid)}, {"hive", Utf8(user.hive)},
                         {"items", Texts(user.items)}});
    report["userRegistries"] = std::move(users);
    return report.dump(2) + "\n";
}

bool WriteReport(const std::wstring& path, const ReportFacts& facts, DWORD& error) {
    // Here false empties an existing file, where the log's open passes true to append.
    UniqueFile file = OpenOutputFile(path, false, error);
    if (!file) return false;
    if (WriteAll(file.get(), ReportJson(facts)) && FlushFileBuffers(file.get())) return true;
    // Read while the file is still open, since closing the handle could replace the thread's last
    // error.
    error = GetLastError();
    return false;
}
