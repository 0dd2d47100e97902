/* The report as a C programmer would write it: printf, built the ordinary way. */
#include <stdio.h>

int main(void) {
  const double myDouble = 1.5;
  printf("Double Value before : %g\n", myDouble);
  fflush(stdout);
  printf("Double Value after : %g\n", myDouble);
  fflush(stdout);
  return 0;
}
