// A log file's messages: each CR LF-ended line without its time stamp.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

constexpr size_t LogStampLength = 21;  // "DD.MM.YYYY HH:MM:SS  "

// Each CR LF-ended line of Text; a last line still being written is left out.
inline std::vector<std::string> TextLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  for (size_t End; (End = Text.find("\r\n", Pos)) != std::string::npos; Pos = End + 2)
    Lines.push_back(Text.substr(Pos, End - Pos));
  return Lines;
}

inline std::vector<std::string> LogMessages(const std::string& Text) {
  std::vector<std::string> Lines = TextLines(Text);
  for (std::string& Line : Lines) Line.erase(0, std::min(LogStampLength, Line.size()));
  return Lines;
}
