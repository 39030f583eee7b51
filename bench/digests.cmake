# Digests, CRC-32 and normalisation, each beside the well-known library for the
# same job on the same input: OpenSSL's digests, zlib's crc32, ICU's unorm2.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ICU REQUIRED COMPONENTS uc)
zprt_bench(digests_hash SOURCES ${CMAKE_CURRENT_LIST_DIR}/digests_hash.cpp DEPENDS hash libz LIBS OpenSSL::Crypto)
zprt_bench(digests_unorm SOURCES ${CMAKE_CURRENT_LIST_DIR}/digests_unorm.cpp DEPENDS nlist hash unorm LIBS ICU::uc)
