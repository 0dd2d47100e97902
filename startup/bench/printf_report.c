/* The report as a C programmer would write it: printf, built the ordinary way.
 * Like pointer-demo's report, each line is flushed before the next is
 * written; what the calls return is left unchecked, as in most such code.
 * The lines are the report's (report_lines.h, made from the file that states
 * it), each a printf of its label and its value in %g. */
#include <stdio.h>

#include "report_lines.h"

#define PRINT_NUMBER(format, value) \
  (void)printf(format, value);      \
  (void)fflush(stdout);
#define PRINT_TEXT(text)       \
  (void)fputs((text), stdout); \
  (void)fflush(stdout);

int main(void) {
  POINTER_DEMO_REPORT_PRINTF(PRINT_NUMBER, PRINT_TEXT)
  return 0;
}
