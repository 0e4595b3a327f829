#pragma once
// Finding a short text in a long buffer of bytes, sixteen places at a time: the places whose
// first and last bytes are the key's are compared in full. A search calls it once over the
// rows of a whole range rather than once a row.
#include <cstddef>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace directory {

// Calls found(at) for the places at which key starts in text, in order; found returns where
// the search goes on, past at. Nothing is found for an empty key.
template <typename Found> void ForEachMatch(std::string_view text, std::string_view key, Found&& found)
{
    const size_t k = key.size();
    if (k == 0 || text.size() < k)
        return;
    const char* p = text.data();
    const size_t starts = text.size() - k + 1; // the places a match may start
    size_t i = 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(key.front());
    const __m128i last = _mm_set1_epi8(key.back());
    while (i + 16 <= starts) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        size_t next = i + 16;
        while (mask != 0) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            mask &= mask - 1;
            if (k > 2 && std::memcmp(p + at + 1, key.data() + 1, k - 2) != 0)
                continue;
            const size_t on = found(at);
            if (on >= i + 16) {
                next = on;
                break;
            }
            mask &= ~0u << (on - i); // places before on are passed over
        }
        i = next;
    }
#endif
    while (i < starts) {
        const void* hit = std::memchr(p + i, key.front(), starts - i);
        if (hit == nullptr)
            return;
        const size_t at = size_t(static_cast<const char*>(hit) - p);
        i = std::memcmp(p + at + 1, key.data() + 1, k - 1) == 0 ? found(at) : at + 1;
    }
}

} // namespace directory
