# The words of this page that the dividers' template leaves to each.
set(FIRST_NAME A.BIN)
set(NOT_ARCHIVE ", or is not a Type1 archive")
set(CUT_TABLE "")
