/* The least a process can do to show the report: a write call a line and
 * an exit, with no C library at all. x86-64 Linux system call numbers. */
#include "report_lines.h"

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

/* One write for each of the report's lines (report_lines.h, made from the
 * file that states it). */
#define WRITE_LINE(text) writeOut((text), sizeof(text) - 1);

/* Without a C library, this is where the kernel starts the program. */
void _start(void) { /* NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
  POINTER_DEMO_REPORT_TEXT(WRITE_LINE)
  exitGroup(0);
  for (;;) {
  }
}
