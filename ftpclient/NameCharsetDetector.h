// The code page of a listing's names when they are not UTF-8 and nobody chose one: the
// bytes of the tokens that are not UTF-8 (names, and the month and day marks of dates)
// asked of a charset detector (uchardet). Short names give a detector little to go on, so
// an answer counts only when it is confident by these rules:
//   - at least kMinDetectionBytes bytes above 0x7F to judge;
//   - the answer is one of the code pages offered to choose from (commonNameEncodings),
//     under the name offered there (ISO-8859-1 is read as its superset windows-1252,
//     GB18030 as GBK where every token is valid in GBK, UHC as EUC-KR; ISO-8859-2 and
//     windows-1250 told apart by the bytes that are letters in only one of them);
//   - every token decodes in it.
// Otherwise nullopt: the caller keeps its default (windows-1252).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ftpclient {

inline constexpr std::size_t kMinDetectionBytes = 8;

// An iconv name from commonNameEncodings(), or nullopt when not confident. UTF-8 tokens
// in a mixed listing are left out of the sample.
std::optional<std::string> detectNameEncoding(std::string_view listing);

}  // namespace ftpclient
