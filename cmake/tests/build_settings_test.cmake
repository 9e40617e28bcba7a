# Runs with `cmake -P`: the checks of the build settings over tables of
# values, and the escaping of text for a script's string literal.
include(${CMAKE_CURRENT_LIST_DIR}/../build_settings.cmake)

set_property(GLOBAL PROPERTY failures 0)
function(expect what got want)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${what}: got [${got}], want [${want}]")
    get_property(n GLOBAL PROPERTY failures)
    math(EXPR n "${n} + 1")
    set_property(GLOBAL PROPERTY failures ${n})
  endif()
endfunction()

# Each row of the list named `rows` is "VALUE|WANT": `checker` gives WANT
# for VALUE, or "" and a reason when it refuses it.
function(check_rows checker label rows)
  foreach(row IN LISTS ${rows})
    string(FIND "${row}" "|" bar REVERSE)
    string(SUBSTRING "${row}" 0 ${bar} value)
    math(EXPR after "${bar} + 1")
    string(SUBSTRING "${row}" ${after} -1 want)
    cmake_language(CALL ${checker} got error "${value}")
    expect("${label} [${value}]" "${got}" "${want}")
    if(want STREQUAL "" AND error STREQUAL "")
      expect("${label} [${value}]: the reason for refusing it" "" "a reason")
    endif()
  endforeach()
endfunction()

# value | the host used ("" when refused)
set(hosts
  "pelko.example|pelko.example"
  "Pelko.EXAMPLE|pelko.example"
  "a|a"
  "xn--bcher-kva.example|xn--bcher-kva.example"
  "a-b.c-d.example|a-b.c-d.example"
  "0-0.example|0-0.example"
  "123.example|123.example"
  "|"
  "pelko.example.|"
  ".pelko.example|"
  "pelko..example|"
  "-pelko.example|"
  "pelko-.example|"
  "pel_ko.example|"
  "pelko.example'|"
  "pelko.ex\"ample|"
  "pelko.example/|"
  "pelko.example:443|"
  "pel ko.example|"
  "bücher.example|"
  "1.2.3.4|"
  "example.123|"
)
string(REPEAT "a" 63 label63)
string(REPEAT "a" 64 label64)
list(APPEND hosts "${label63}.example|${label63}.example" "${label64}.example|")
string(REPEAT "abcdefghi." 25 long250)
list(APPEND hosts "${long250}abc|${long250}abc" "${long250}abcd|")
check_rows(pelko_check_host host hosts)

set(origins
  "https://app.pelko.example|https://app.pelko.example"
  "HTTPS://App.Pelko.Example|https://app.pelko.example"
  "http://api.pelko.example:8443|http://api.pelko.example:8443"
  "https://api.pelko.example:65535|https://api.pelko.example:65535"
  "https://api.pelko.example/|"
  "https://api.pelko.example/api|"
  "https://api.pelko.example:0|"
  "https://api.pelko.example:65536|"
  "https://api.pelko.example:080|"
  "https://api.pelko.example:|"
  "ftp://api.pelko.example|"
  "api.pelko.example|"
  "https://|"
  "https://user@api.pelko.example|"
  "https://api.pelko..example|"
)
check_rows(pelko_check_origin origin origins)

set(names
  "example.pelko.desktop.quennet|example.pelko.desktop.quennet"
  "Example.Pelko_2.desktop-x|Example.Pelko_2.desktop-x"
  "|"
  "example..pelko|"
  "example.pelko.|"
  "example/pelko|"
  "example.pel\"ko|"
  "example pelko|"
)
check_rows(pelko_check_dotted_name name names)

# The escaped text, written back as the script would read it.
string(ASCII 1 soh)
string(ASCII 31 us)
set(js_cases
  "pelko.example" "pelko.example"
  "it's" "it\\'s"
  "say \"hi\"" "say \\\"hi\\\""
  "back\\slash" "back\\\\slash"
  "a\nb\rc\td" "a\\x0ab\\x0dc\\x09d"
  "${soh}${us}" "\\x01\\x1f"
  "</script>" "\\x3c/script>"
  "a b c" "a\\u2028b\\u2029c"
  "\\'" "\\\\\\'"
)
list(LENGTH js_cases n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET js_cases ${i} value)
  list(GET js_cases ${j} want)
  pelko_js_string_body(got "${value}")
  expect("js string [${value}]" "${got}" "${want}")
endforeach()

get_property(failures GLOBAL PROPERTY failures)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} build setting case(s) failed")
endif()
message(STATUS "build settings: all cases hold")
