# The release form on kernels that run no 32-bit code (sourced by ./dev).
# There an i386 execve fails and a 32-bit code segment faults, so neither wine32 nor Wine's WoW64
# mode can start a 32-bit program. Wine's 32-bit loader (an i386 Linux program) then goes through
# qemu-i386-static, registered with binfmt_misc, and a small library preloaded into the i386 guests
# only (ia32/qemu32fix.c) works around three gaps of qemu 7.2 that break or slow 32-bit Wine.
# Expects: $root, $build, $as_root and apt_get from ./dev.

# How this machine runs a static i386 Linux program: prints native, emulated (through a binfmt
# entry such as qemu's) or none. The probe asks the kernel its machine name: a 32-bit program
# run natively on an x86-64 kernel is told x86_64, qemu-i386 tells its guests i686.
probe_32bit() {
  local t status=0
  t=$(mktemp -d)
  cat > "$t/p.s" <<'ASM'
.globl _start
_start:
  movl $122, %eax          # uname
  movl $name, %ebx
  int $0x80
  movl $8, %ebx
  cmpb $'x', name+260      # the machine field
  jne 1f
  movl $7, %ebx
1:movl $1, %eax            # exit
  int $0x80
.bss
name: .space 390
ASM
  as --32 -o "$t/p.o" "$t/p.s" 2>/dev/null && ld -m elf_i386 -o "$t/p" "$t/p.o" 2>/dev/null &&
    { "$t/p" 2>/dev/null || status=$?; }
  rm -rf "$t"
  case $status in 7) echo native ;; 8) echo emulated ;; *) echo none ;; esac
}

ia32_binfmt=/proc/sys/fs/binfmt_misc
# i386 ELF executables (type 2, machine 3); flags: F opens the interpreter now (works in
# containers, and survives a chroot), P keeps argv[0] as the program gave it.
ia32_entry=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:PF'

# The preloaded fixes live in a folder whose path has no space, colon or comma (LD_PRELOAD and
# QEMU_SET_ENV split on them): a system folder of their own, rebuilt when the source changes.
ia32_lib=/usr/local/lib/zentavor-ia32

# Sets everything up where it is missing; 0 when emulated i386 programs run afterwards, otherwise
# the reason is in $ia32_why. Root (or sudo), Debian 12; binfmt entries are lost at reboot.
ia32_setup() {
  ia32_why=
  local need=() p
  for p in qemu-user-static gcc-i686-linux-gnu libc6-dev-i386-cross gcc; do installed "$p" || need+=("$p"); done
  if [ ${#need[@]} -gt 0 ]; then
    echo "Installing for the 32-bit form through qemu-i386: ${need[*]}"
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
      { ia32_why="could not install ${need[*]}"; return 1; }
  fi
  if [ ! -e "$ia32_binfmt/register" ]; then
    $as_root mount -t binfmt_misc binfmt_misc "$ia32_binfmt" 2>/dev/null ||
      { ia32_why="binfmt_misc could not be mounted at $ia32_binfmt"; return 1; }
  fi
  if [ ! -e "$ia32_binfmt/qemu-i386" ]; then
    printf '%s' "$ia32_entry" | $as_root tee "$ia32_binfmt/register" >/dev/null 2>&1 ||
      { ia32_why="qemu-i386-static could not be registered with binfmt_misc"; return 1; }
  fi
  local src=$root/tools/ia32/qemu32fix.c so=$ia32_lib/lib/i386-linux-gnu/libqemu32fix.so
  if [ ! -f "$so" ] || ! cmp -s "$src" "$ia32_lib/qemu32fix.c"; then
    local t; t=$(mktemp -d)
    # The 64-bit twin is empty: Wine hands LD_PRELOAD on to the 64-bit programs it starts, and
    # the loader's $LIB sends each program to the library of its own width.
    i686-linux-gnu-gcc -O2 -shared -fPIC -o "$t/i386.so" "$src" -ldl &&
      echo 'int qemu32fix_twin;' | gcc -O2 -shared -fPIC -x c -o "$t/x86_64.so" - ||
      { rm -rf "$t"; ia32_why="the qemu fixes did not build"; return 1; }
    $as_root mkdir -p "$ia32_lib/lib/i386-linux-gnu" "$ia32_lib/lib/x86_64-linux-gnu"
    $as_root cp "$t/i386.so" "$so"
    $as_root cp "$t/x86_64.so" "$ia32_lib/lib/x86_64-linux-gnu/libqemu32fix.so"
    $as_root cp "$src" "$ia32_lib/qemu32fix.c"
    rm -rf "$t"
  fi
  ia32_environment
  [ "$(probe_32bit)" = emulated ] || { ia32_why="an i386 program does not run through qemu-i386-static"; return 1; }
}

# qemu hands the variable to its guests only; the literal $LIB is for the i386 loader to expand.
ia32_environment() { export QEMU_SET_ENV="LD_PRELOAD=$ia32_lib/\$LIB/libqemu32fix.so"; }
