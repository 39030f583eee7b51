# Byte streams and list sorts, each beside the standard library on the same data.
zprt_bench(bytes_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/bytes_stream.cpp DEPENDS mstring mstream)
zprt_bench(bytes_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/bytes_lists.cpp DEPENDS list blist)
