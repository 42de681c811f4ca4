# Writes OUT, a C++ source that holds the bytes of IN as `skillText`.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "((('\\\\x[0-9a-f][0-9a-f]',){16}))" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from cli/SKILL.md; do not edit.\n#include <string_view>\nnamespace {\nconstexpr char bytes[${size} + 1] = {\n${bytes}'\\0'};\n}\nextern const std::string_view skillText{bytes, ${size}};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
