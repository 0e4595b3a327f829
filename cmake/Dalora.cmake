# dalora_program(name SOURCES...): an executable placed in the program folder.
function(dalora_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DALORA_APP_DIR})
endfunction()

# dalora_test(name SOURCES src... LIBS lib... [LABELS l...] [TIMEOUT s])
# A Qt Test executable run by CTest under the offscreen platform. Labels pick a part of the
# suites (ctest -L / -LE): `window` for suites that drive windows, `slow` for those that take
# more than a few seconds, `server` for the runs against a database server, `sip` for the
# SIP source against a real SIP server and telephones.
function(dalora_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    DALORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DALORA_APP_DIR="${DALORA_APP_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # One test function may take as long as its suite: on a loaded or small machine Qt Test's
  # own five minutes would cut a slow one that the suite's limit still allows.
  math(EXPR function_ms "${T_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;DALORA_TEST=1;QTEST_FUNCTION_TIMEOUT=${function_ms}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# dalora_server_test(name): runs the test program `name` a second time with its data
# folders pointed at a PostgreSQL server of the test's own (see tests/support/pgserver.h).
function(dalora_server_test name)
  get_test_property(${name} TIMEOUT timeout)
  # A server answers each statement over a socket, and its lock waits are real ones.
  math(EXPR timeout "${timeout} * 3")
  math(EXPR function_ms "${timeout} * 1000")
  get_test_property(${name} LABELS labels)
  if(NOT labels)
    set(labels "")
  endif()
  list(APPEND labels server)
  add_test(NAME ${name}_postgres COMMAND ${name})
  set_tests_properties(${name}_postgres PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${timeout}
    SKIP_RETURN_CODE 77
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;DALORA_TEST=1;DALORA_TEST_ENGINE=postgres;QTEST_FUNCTION_TIMEOUT=${function_ms}")
endfunction()
