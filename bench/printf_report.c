/* The report as a C programmer would write it: printf, built the ordinary way.
 * Like pointer-demo's report, each line is flushed before the next is
 * written; what the calls return is left unchecked, as in most such code. */
#include <stdio.h>

int main(void) {
  const double myDouble = 1.5;
  (void)printf("Double Value before : %g\n", myDouble);
  (void)fflush(stdout);
  (void)printf("Double Value after : %g\n", myDouble);
  (void)fflush(stdout);
  return 0;
}
