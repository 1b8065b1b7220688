# The words of this page that the dividers' template leaves to each.
set(FIRST_NAME SE00)
set(NOT_ARCHIVE ", or is not a Type2 archive (an entry ends before it starts)")
set(CUT_TABLE ", or the offset table is cut short and nothing was written")
