// The library's windows by type: one instance slot per type.
#include "uilib/frame/FormSlots.h"

#include "uilib/frame/FormBase.h"

// Each type gets a slot with no form yet; if a type code appears twice, Find and Form only ever
// reach the first of those slots.
TFormSlots::TFormSlots(std::vector<TFormType> Types) {
  for (const TFormType& Kind : Types) FSlots.push_back({Kind, nullptr});
}

TFormSlots::~TFormSlots() {
  // Runs Destroy for every slot; Destroy returns at once for a slot whose form was never made or
  // is already gone.
  for (TSlot& Slot : FSlots) Destroy(Slot.Kind.Type);
}

TFormSlots::TSlot* TFormSlots::Find(DWORD Type) {
  for (TSlot& Slot : FSlots)
    if (Slot.Kind.Type == Type) return &Slot;
  return nullptr;
}

TLumForm* TFormSlots::Form(DWORD Type) const {
  for (const TSlot& Slot : FSlots)
    if (Slot.Kind.Type == Type) return Slot.Form;
  return nullptr;
}

HWND TFormSlots::Create(DWORD Type, IUnknown* Module, HWND OwnerWnd) {
  TSlot* Slot = Find(Type);
  if (!Slot || !Slot->Kind.Create) return nullptr;
  if (Slot->Form) {
    // The main program never asks twice; give back the window that is open.
    Slot->Form->Show();
    return Slot->Form->Handle();
  }
  TLumForm* Form = Slot->Kind.Create();
  if (!Form) return nullptr;
  Slot->Form = Form;
  // When a form frees itself, its slot is emptied here, so the slot keeps no pointer to a deleted
  // form and Destroy will not delete it a second time.
  Form->OnSelfFreed = [this](TLumForm* Freed) { FormFreedItself(Freed); };
  const HWND Wnd = Form->Handle();
  // A form that got no window handle is torn down through Destroy, which also empties the slot
  // filled just above.
  if (!Wnd) {
    Destroy(Type);
    return nullptr;
  }
  Form->SetOwnerWindow(OwnerWnd);
  if (Slot->Kind.ModuleWindow) Form->AttachModule(Module);
  Form->Show();
  return Wnd;
}

void TFormSlots::Destroy(DWORD Type) {
  TSlot* Slot = Find(Type);
  if (!Slot || !Slot->Form) return;
  TLumForm* Form = Slot->Form;
  // The slot is emptied before the form is torn down, so Form(Type) and FormFreedItself no longer
  // find it during DestroyHandle and delete.
  Slot->Form = nullptr;
  if (Form->OwnerWindow()) Form->SetOwnerWindow(nullptr);
  Form->DestroyHandle();
  delete Form;
  // Once no form is alive any more, the form window classes are unregistered.
  if (TLumForm::LiveCount() == 0) UnregisterFormClasses();
}

void TFormSlots::FormFreedItself(TLumForm* Form) {
  for (TSlot& Slot : FSlots)
    if (Slot.Form == Form) Slot.Form = nullptr;
}
