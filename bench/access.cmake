# Addresses: the pattern beside ICU's UTS #46 processing of the same text, and
# the reference form beside ICU's NFKC_Casefold (ICU follows a later Unicode
# version: the costs compare, not the results).
find_package(ICU REQUIRED COMPONENTS uc)
zprt_bench(access_manizap SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_manizap.cpp DEPENDS manizap LIBS ICU::uc)
