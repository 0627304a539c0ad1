// libFuzzer target: the message formatter with arbitrary formats and arguments,
// plus the number parser, trimming and comparison on the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/VelStrUtils.h"

namespace {

constexpr size_t kMaxArgs = 16;
constexpr size_t kMaxText = 64;
constexpr size_t kLongestNumber = 16;  // 16 hex digits; decimals and widths (<= 9) stay shorter

void Check(bool Ok) {
  if (!Ok) std::abort();
}

int Sign(int V) { return (V > 0) - (V < 0); }

bool IsTrimChar(char C) { return C == ' ' || C == '\r' || C == '\n' || C == '\b'; }

void CheckFormat(FuzzedDataProvider& In) {
  std::vector<std::string> Texts;  // owns the text arguments while FormatMsg runs
  std::vector<std::pair<bool, int32_t>> Plan;
  const size_t Count = In.ConsumeIntegralInRange<size_t>(0, kMaxArgs);
  for (size_t i = 0; i < Count; ++i) {
    if (In.ConsumeBool()) {
      Texts.push_back(In.ConsumeRandomLengthString(kMaxText));
      Plan.emplace_back(true, static_cast<int32_t>(Texts.size() - 1));
    } else {
      Plan.emplace_back(false, In.ConsumeIntegral<int32_t>());
    }
  }
  const std::string Format = In.ConsumeRandomLengthString(512);

  std::vector<TFmtArg> Args;
  size_t Bound = Format.size();
  for (const auto& [IsText, V] : Plan) {
    if (IsText) {
      Args.emplace_back(std::string_view(Texts[static_cast<size_t>(V)]));
      Bound += Texts[static_cast<size_t>(V)].size();
    } else {
      Args.emplace_back(V);
      Bound += kLongestNumber;
    }
  }
  // Each argument is used at most once, so the result cannot outgrow this.
  Check(FormatMsg(Format, Args.data(), Args.size()).size() <= Bound);
  // Without arguments nothing but the format's own characters can appear.
  Check(FormatMsg(Format, nullptr, 0).size() <= Format.size());
}

void CheckNumber(const std::string& Text) {
  int32_t V = 0;
  if (TryStrToNum(Text, V)) {
    Check(StrToNum(Text.c_str()) == V || Text.find('\0') != std::string::npos);
    // The decimal text of any value reads back as that value.
    int32_t Back = 0;
    Check(TryStrToNum(NumToStr(V), Back) && Back == V);
    Check(TryStrToNum("$" + NumToHex(static_cast<uint32_t>(V), 8), Back) && Back == V);
  }
}

void CheckTrimAndCompare(const std::string& A, const std::string& B) {
  const PChar Src = StrDup(A);
  PChar In = Src;
  PChar T = StrTrimCopy(&In, false);
  Check(In == Src);
  if (T) {
    const size_t L = std::strlen(T);
    Check(L > 0 && !IsTrimChar(T[0]) && !IsTrimChar(T[L - 1]));
    Check(std::strstr(Src, T) != nullptr);
  }
  PChar Replaced = StrTrimCopy(&In, true);
  Check((Replaced == nullptr) == (T == nullptr));
  if (Replaced) Check(In == Replaced && StrCompare(T, Replaced) == 0);
  StrFree(T);
  StrFree(In);  // either the untouched source or the replacement

  const PChar Pa = StrDup(A);
  const PChar Pb = StrDup(B);
  const int Ab = StrCompare(Pa, Pb);
  const int Ba = StrCompare(Pb, Pa);
  Check(Sign(Ab) == -Sign(Ba));
  Check((Ab == 0) == (StrLength(Pa) == StrLength(Pb) && std::strcmp(Pa ? Pa : "", Pb ? Pb : "") == 0));
  PChar Joined = StrJoin(Pa, Pb, 2);
  Check(StrLength(Joined) == StrLength(A.c_str()) + StrLength(B.c_str()));
  StrFree(Joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  switch (In.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      CheckFormat(In);
      break;
    case 1:
      CheckNumber(In.ConsumeRemainingBytesAsString());
      break;
    default: {
      const std::string A = In.ConsumeRandomLengthString(256);
      CheckTrimAndCompare(A, In.ConsumeRemainingBytesAsString());
      break;
    }
  }
  return 0;
}
