# Writes OUT with the build stamp: the UTC build minute, a dash and seven hex digits of the
# source revision. string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH when it is set.
# OVERRIDE, when set, is used as it is. TEXT, when set, gets the bare stamp (the package's
# version).
if(OVERRIDE)
  set(stamp "${OVERRIDE}")
else()
  string(TIMESTAMP minute "%Y%m%d%H%M" UTC)
  execute_process(COMMAND git -C "${SRC}" rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  string(SUBSTRING "${rev}" 0 7 rev)
  if(failed OR NOT rev MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    set(rev "0000000")
  endif()
  set(stamp "${minute}-${rev}")
endif()
if(TEXT)
  file(WRITE "${TEXT}.tmp" "${stamp}\n")
  file(COPY_FILE "${TEXT}.tmp" "${TEXT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${TEXT}.tmp")
endif()
string(REPLACE "\\" "\\\\" stamp "${stamp}")
string(REPLACE "\"" "\\\"" stamp "${stamp}")
file(WRITE "${OUT}.tmp" "// Generated at build time; do not edit.\n#include <string_view>\nextern const std::string_view version = \"${stamp}\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
