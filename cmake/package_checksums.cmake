# Run by CPack after each generator made its package, before the package is
# moved into CPACK_PACKAGE_DIRECTORY: adds its SHA-256 to the SHA256SUMS
# there, which keeps the sums of the packages made before (other
# generators', other machines' builds), one line a file, sorted by name.
set(sums_file "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
set(lines "")
if(EXISTS "${sums_file}")
  file(STRINGS "${sums_file}" lines)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  file(SHA256 "${package}" sum)
  list(FILTER lines EXCLUDE REGEX "  ${name}$")
  list(APPEND lines "${sum}  ${name}")
endforeach()
list(SORT lines COMPARE STRING)
list(JOIN lines "\n" text)
file(WRITE "${sums_file}" "${text}\n")
