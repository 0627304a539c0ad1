// libFuzzer target: the ini reader and editor on malformed settings and language files.
// Lookups use names taken from the input itself, so that they hit real sections and keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/IniText.h"

namespace {

constexpr size_t kMaxName = 48;
constexpr size_t kMaxValue = 96;
constexpr size_t kMaxBuffer = 4096;
constexpr size_t kRoomy = 1 << 20;

// A language file of the shape the windows read, for the input to be spliced into.
constexpr std::string_view kLanguageFile =
    "\xEF\xBB\xBF; Example language\r\n"
    "[Common]\r\nVersion=1.1\r\nLangName=Example\r\n\r\n"
    "[OptionsWnd]\r\n01100=Options\r\n01101=\"  Tray icon  \"\r\n\r\n"
    "[NetworkTreeWnd]\r\n10100 = Network tree\r\n10103='Scan'\r\n"
    "[MainMenu]\r\n1=Show window...\r\n2=\r\n"
    "[NetworkTree]\r\n1001=Network scan started.\r\n1051=Host %s: %d\r\n";

void Check(bool Ok) {
  if (!Ok) std::abort();
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\v' || C == '\f' || C == '\r' || C == '\n' || C == '\x1A';
}

// A name as the reader compares it: up to a NUL, blanks around it dropped, ASCII case folded.
std::string Normal(std::string_view S) {
  S = S.substr(0, S.find('\0'));
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return R;
}

// Section and key names as they appear in Text, roughly cut the reader's way.
struct TNames {
  std::vector<std::string> Sections{""};
  std::vector<std::string> Keys{""};
};

TNames NamesIn(const std::string& Text) {
  TNames N;
  size_t Pos = 0;
  while (Pos < Text.size() && N.Keys.size() < 256) {
    size_t End = Text.find_first_of("\r\n", Pos);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Pos, End - Pos);
    const size_t Close = Line.rfind(']');
    if (!Line.empty() && Line.find('[') != std::string::npos && Close != std::string::npos) {
      const size_t Open = Line.find('[');
      if (Close > Open) N.Sections.push_back(Line.substr(Open + 1, Close - Open - 1));
    }
    N.Keys.push_back(Line.substr(0, Line.find('=')));
    Pos = End + 1;
  }
  return N;
}

// A name from the text, or the fresh one when the selector says so.
struct TChoice {
  uint16_t Selector;
  std::string Fresh;
};

TChoice Choose(FuzzedDataProvider& In) {
  TChoice C;
  C.Selector = In.ConsumeIntegral<uint16_t>();
  C.Fresh = In.ConsumeRandomLengthString(kMaxName);
  return C;
}

std::string Pick(const TChoice& C, const std::vector<std::string>& From) {
  if (C.Selector % 4 == 0) return C.Fresh;
  return From[(C.Selector / 4) % From.size()];
}

std::string Read(const std::string& Text, const std::string& Section, const std::string& Key) {
  return IniReadString(Text, Section, Key, "\x01missing", kRoomy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  const bool Splice = In.ConsumeBool();
  const size_t At = In.ConsumeIntegralInRange<size_t>(0, kLanguageFile.size());
  const std::string Default = In.ConsumeRandomLengthString(kMaxValue);
  const std::string Value = In.ConsumeRandomLengthString(kMaxValue);
  const size_t Buffer = In.ConsumeIntegralInRange<size_t>(0, kMaxBuffer);
  const bool SameSection = In.ConsumeBool();
  const TChoice Choices[4] = {Choose(In), Choose(In), Choose(In), Choose(In)};
  std::string Text = In.ConsumeRandomLengthString(Size);
  if (Splice) Text = std::string(kLanguageFile.substr(0, At)) + Text + std::string(kLanguageFile.substr(At));

  const TNames Names = NamesIn(Text);
  const std::string Section = Pick(Choices[0], Names.Sections);
  const std::string Key = Pick(Choices[1], Names.Keys);
  const std::string OtherSection = SameSection ? Section : Pick(Choices[2], Names.Sections);
  const std::string OtherKey = Pick(Choices[3], Names.Keys);
  const bool SameEntry = Normal(Section) == Normal(OtherSection) && Normal(Key) == Normal(OtherKey);

  // A well-formed text cut anywhere, as a byte-counted buffer cuts it, is well-formed
  // again once the cut sequence is dropped, and a whole one loses nothing.
  if (IsValidUtf8(Text)) {
    Check(Utf8WithoutCutTail(Text).size() == Text.size());
    const std::string_view Cut = std::string_view(Text).substr(0, Buffer);
    const std::string_view Kept = Utf8WithoutCutTail(Cut);
    Check(Cut.substr(0, Kept.size()) == Kept && Cut.size() - Kept.size() < 4 && IsValidUtf8(Kept));
  }

  // A read fits its buffer and agrees with the lookup it is built on.
  const std::string Got = IniReadString(Text, Section, Key, Default, Buffer);
  Check(Buffer == 0 ? Got.empty() : Got.size() < Buffer);
  std::string Found;
  if (IniFindValue(Text, Section, Key, Found)) {
    Check(Got == IniBufferValue(Found, Buffer));
  } else {
    Check(Got == IniBufferValue(IniPrepareDefault(Default), Buffer));
  }
  const std::string OtherBefore = Read(Text, OtherSection, OtherKey);

  // A set reads back as written, touches no other entry, and a second one changes nothing.
  std::string Edited = Text;
  if (IniSetValue(Edited, Section, Key, Value)) {
    Check(IniFindValue(Edited, Section, Key, Found));
    Check(IniBufferValue(Found, kRoomy) == Value);
    if (!SameEntry) Check(Read(Edited, OtherSection, OtherKey) == OtherBefore);
    std::string Again = Edited;
    Check(IniSetValue(Again, Section, Key, Value) && Again == Edited);
  } else {
    Check(Edited == Text);
  }

  // A delete leaves the key missing and everything else as it read.
  Edited = Text;
  const bool Deleted = IniDeleteKey(Edited, Section, Key);
  Check(!IniFindValue(Edited, Section, Key, Found));
  if (!SameEntry) Check(Read(Edited, OtherSection, OtherKey) == OtherBefore);
  if (!Deleted) Check(Edited == Text);
  return 0;
}
