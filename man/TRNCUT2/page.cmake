# The words of this page that the dividers' template leaves to each.
set(FIRST_NAME SE00)
set(NOT_ARCHIVE "")
