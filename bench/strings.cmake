# Text conversions beside ICU (UTF-8, UTF-16) and OpenSSL (Base64) on the same input.
find_package(ICU REQUIRED COMPONENTS uc)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
zprt_bench(strings SOURCES ${CMAKE_CURRENT_LIST_DIR}/strings_bench.cpp DEPENDS stringconv
  LIBS ICU::uc OpenSSL::Crypto)
