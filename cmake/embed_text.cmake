# Writes OUTPUT: a C++ source defining `std::string_view embedded::NAME` with the
# bytes of INPUT. With SUBST_FROM/SUBST_TO, every SUBST_FROM token is replaced first.
if(DEFINED SUBST_FROM AND NOT SUBST_FROM STREQUAL "")
  file(READ ${INPUT} text)
  string(REPLACE "${SUBST_FROM}" "${SUBST_TO}" text "${text}")
  set(tmp ${OUTPUT}.subst)
  file(WRITE ${tmp} "${text}")
  set(INPUT ${tmp})
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR n "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT} "#include <string_view>\nnamespace embedded {\nstatic const char ${NAME}_bytes[] = {${body} 0};\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME}(${NAME}_bytes, ${n});\n}  // namespace embedded\n")
