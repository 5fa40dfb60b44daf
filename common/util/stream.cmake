# The stream header records and the block checksum, included from CMakeLists.txt of this
# folder. The date conversions of the records call the date helpers: a program that names
# common_stream also names common_util.
kv_system_library(common_stream
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_hdr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/checksum.cpp)

kv_program(common_stream_testprog SYSTEM common_stream common_util)
kv_test(common_stream_tests LABEL common
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_hdr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/checksum_test.cpp
  LIBS common_stream_testprog)
target_compile_definitions(common_stream_tests PRIVATE KV_PROGRAM_NS=common_stream_testprog)

# Stream records and chains, and date records, read outside input: fuzz targets (the fuzz
# build only), with their seeds in tests/corpus.
kv_fuzz(common_stream_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stream_fuzz.cpp
  PROGRAM common_stream_testprog CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/common_stream_fuzz)
kv_fuzz(common_date_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/date_fuzz.cpp
  PROGRAM common_stream_testprog CORPUS ${CMAKE_CURRENT_LIST_DIR}/tests/corpus/common_date_fuzz)

# The encoding benchmarks (bench/common_enc_bench.cpp) run in a bench program of their own;
# kv_bench links it and so compiles the benchmark source, which names the program itself.
if(KV_BENCH AND NOT KV_SANITIZE)
  kv_program(common_enc_benchprog SYSTEM common_rpc common_stream common_util)
  target_sources(common_enc_benchprog INTERFACE ${PROJECT_SOURCE_DIR}/bench/common_enc_bench.cpp)
endif()
