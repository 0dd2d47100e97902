/* Added to lld's own layout of the static PIE. Start-up runs .init and .fini
   and calls the C library's CPU-specific string functions through .iplt;
   after the megabyte of .text, these few bytes would cost every run a fault
   of their own. Before .text they share the pages of the code run first. */
SECTIONS
{
  .iplt : { *(.iplt) }
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
}
INSERT BEFORE .text;
