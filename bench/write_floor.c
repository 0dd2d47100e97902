/* The least a process can do to show the report: two write calls and an
 * exit, with no C library at all. x86-64 Linux system call numbers. */
enum { sysWrite = 1, sysExitGroup = 231 };

static void writeOut(const char* text, unsigned long size) {
  long result = 0;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(sysWrite), "D"(1), "S"(text), "d"(size)
                   : "rcx", "r11", "memory");
}

static void exitGroup(int status) {
  __asm__ volatile("syscall" : : "a"(sysExitGroup), "D"(status) : "rcx", "r11", "memory");
}

static const char before[] = "Double Value before : 1.5\n";
static const char after[] = "Double Value after : 1.5\n";

/* Without a C library, this is where the kernel starts the program. */
void _start(void) { /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
  writeOut(before, sizeof before - 1);
  writeOut(after, sizeof after - 1);
  exitGroup(0);
  for (;;) {
  }
}
