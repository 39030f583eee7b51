// Byte-search helpers shared by the byte string and the byte stream.
#pragma once

#include <cstdint>

// 0-based offset of the first occurrence of the needle in the haystack at or
// after `from`; -1 when there is none, the needle is empty or `from` leaves
// fewer bytes than the needle holds.
int64_t mstring_bytes_find(const uint8_t* haystack, uint32_t haystack_length, const uint8_t* needle,
                           uint32_t needle_length, uint32_t from);
// 0-based offset of the last occurrence; -1 when none or the needle is empty.
int64_t mstring_bytes_find_last(const uint8_t* haystack, uint32_t haystack_length, const uint8_t* needle,
                                uint32_t needle_length);
