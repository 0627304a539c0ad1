// The library's windows by type: one instance slot per type, created and destroyed
// by the two exports.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <vector>

class TLumForm;

using TFormFactory = TLumForm* (*)();

// One window type: its code, the form's name, how to make it (nil: not built yet),
// and whether it is a module window (gets the module object).
struct TFormType {
  DWORD Type;
  const char* FormName;
  TFormFactory Create;
  bool ModuleWindow;
};

class TFormSlots {
 public:
  explicit TFormSlots(std::vector<TFormType> Types);
  ~TFormSlots();
  TFormSlots(const TFormSlots&) = delete;
  TFormSlots& operator=(const TFormSlots&) = delete;

  // Creates, prepares and shows the window of Type; 0 for a type it cannot make.
  HWND Create(DWORD Type, IUnknown* Module, HWND OwnerWnd);
  // Frees the window of Type if there is one.
  void Destroy(DWORD Type);
  TLumForm* Form(DWORD Type) const;

 private:
  struct TSlot {
    TFormType Kind;
    TLumForm* Form;
  };
  TSlot* Find(DWORD Type);
  void FormFreedItself(TLumForm* Form);

  std::vector<TSlot> FSlots;
};
