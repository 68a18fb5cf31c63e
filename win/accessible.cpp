/*
 * Makes controls tell a screen reader texts supplied by the program. MakeAccessible hangs a
 * Binding on a control through a window subclass; when a reader asks for the control's client
 * object, BoundProc hands out a BoundObject, which answers from the Binding or passes the question
 * to the platform's object. The texts are mostly functions run at the moment of the question, so a
 * change needs only an event to make readers ask again. StatusLine is a small window bound in the
 * same way, with an annotation that marks it as a live region; Say stores the text first and
 * raises the events afterwards.
 */
#include "win/accessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <memory>
#include <utility>

#include "win/window_class.h"

namespace pelqor::win {

namespace {

// Together with BoundProc this identifies the subclass, so setting and removing it must use the
// same pair.
constexpr UINT_PTR kSubclassId = 0x50a11;  // this module's subclass of a control
constexpr wchar_t kStatusClass[] = L"PelqorStatusLine";

// The live setting of UI Automation, which the platform reads from an annotation of a window's
// object: its property's identifier and the value "polite".
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;

// Objects are marshalled to the reader's process by COM: the window's thread joins an apartment
// once, the first time a control is bound.
void JoinApartment() {
  // Apartments belong to a thread, hence thread_local. An apartment already joined (S_FALSE)
  // counts as success; after a failure the next binding tries again.
  thread_local bool joined = false;
  if (!joined) joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

// What a bound control tells; shared by the objects handed out, which may outlive the control
// (a reader keeps them): once the control is gone they only pass on the platform's answers.
struct Binding {
  HWND control;
  AccessibleTexts texts;
  // Cleared by BoundProc when the control is destroyed. The texts may point into an owner that
  // dies with the control, as StatusLine's do, so they are called only after this has been
  // checked.
  bool alive = true;
};

// Child number 0 is the control itself; 3, say, is one of its parts.
bool Self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Runs the function now, so the reader gets the current text. A non-empty text is a new BSTR that
// the caller must free; an empty one is a null BSTR with S_FALSE, meaning there is nothing to
// tell.
HRESULT Answer(const std::function<std::wstring()>& text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  const std::wstring told = text();
  *out = told.empty() ? nullptr : SysAllocStringLen(told.data(), static_cast<UINT>(told.size()));
  return told.empty() ? S_FALSE : S_OK;
}

// The platform's object for the control with the bound texts in place of its own. Every other
// question goes on to the platform's object.
class BoundObject final : public IAccessible, public IOleWindow {
 public:
  // Takes over the caller's reference to the platform's object without adding one; the destructor
  // releases it.
  BoundObject(IAccessible* platform, std::shared_ptr<Binding> binding)
      : platform_(platform), binding_(std::move(binding)) {}

  // IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IUnknown is inherited twice, through IAccessible and IOleWindow. It is always given out by
    // way of IAccessible, because COM compares that pointer to tell whether two interfaces are one
    // object.
    if (id == IID_IUnknown || id == IID_IDispatch || id == __uuidof(IAccessible))
      *out = static_cast<IAccessible*>(this);
    else if (id == IID_IOleWindow)
      *out = static_cast<IOleWindow*>(this);
    else
      return platform_->QueryInterface(id, out);  // the children's enumeration, where it has one
    // Reached only for this object's own interfaces; on the forwarded path the platform's object
    // has counted its own reference.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be read after the delete.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleWindow: which window the object is, as a reader asks to find its way back.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = binding_->control;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IDispatch.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return platform_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return platform_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return platform_->GetIDsOfNames(id, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argument) override {
    return platform_->Invoke(member, id, locale, flags, parameters, result, exception, argument);
  }

  // IAccessible: the bound texts for the control itself.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    // A bound function has the last word: if its text is empty the reader is told there is no
    // name, and the platform's name is not used instead.
    if (Bound(child, texts().name)) return Answer(texts().name, name);
    return platform_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (Bound(child, texts().value)) return Answer(texts().value, value);
    return platform_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (Bound(child, texts().description)) return Answer(texts().description, description);
    // For a part of the control the function gets the part's number. Unlike the control's own
    // text, an empty answer here falls through to the platform's description.
    if (binding_->alive && child.vt == VT_I4 && child.lVal != CHILDID_SELF && texts().childDescription)
      if (const std::wstring told = texts().childDescription(child.lVal); !told.empty())
        return Answer([&told] { return told; }, description);
    return platform_->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    // A role of 0 stands for none bound, which is also what RoleOf returns for a value it does not
    // list.
    if (!binding_->alive || !Self(child) || texts().role == 0) return platform_->get_accRole(child, role);
    if (role == nullptr) return E_INVALIDARG;
    VariantInit(role);
    role->vt = VT_I4;
    role->lVal = texts().role;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    // The platform fills in the state first, and the bound part only adds to it: focusable
    // (0x100000) on a checked box becomes 0x100010. The type is checked before lVal is touched.
    const HRESULT result = platform_->get_accState(child, state);
    if (FAILED(result) || !binding_->alive || !Self(child) || state->vt != VT_I4) return result;
    const LONG role = texts().role;
    // The control itself is asked, so the bit follows its present check mark; an indeterminate box
    // does not get it.
    if ((role == ROLE_SYSTEM_CHECKBUTTON || role == ROLE_SYSTEM_RADIOBUTTON) &&
        SendMessageW(binding_->control, BM_GETCHECK, 0, 0) == BST_CHECKED)
      state->lVal |= STATE_SYSTEM_CHECKED;
    return result;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
    // The shortcut is a fixed text rather than a function, and an empty one leaves the answer to
    // the platform.
    if (!binding_->alive || !Self(child) || texts().keyboardShortcut.empty())
      return platform_->get_accKeyboardShortcut(child, keys);
    return Answer([this] { return texts().keyboardShortcut; }, keys);
  }

  // IAccessible: the rest as the platform has it.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return platform_->get_accParent(parent); }
  // The parts remain the platform's, so the numbers that reach childDescription follow its
  // counting.
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return platform_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return platform_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return platform_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return platform_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return platform_->get_accFocus(child); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return platform_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return platform_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return platform_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    return platform_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return platform_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    return platform_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return platform_->accDoDefaultAction(child); }
  // Writing goes to the platform's object only; a bound name is still answered by its function.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return platform_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return platform_->put_accValue(child, value);
  }

 private:
  // Private, so that only Release can end the object.
  ~BoundObject() { platform_->Release(); }
  const AccessibleTexts& texts() const { return binding_->texts; }
  bool Bound(const VARIANT& child, const std::function<std::wstring()>& text) const {
    return binding_->alive && Self(child) && text;
  }

  IAccessible* platform_;
  std::shared_ptr<Binding> binding_;
  // Starts at one for the creator, which BoundProc gives back once the result is made.
  LONG references_ = 1;
};

// The data is a heap-allocated shared_ptr owned by the subclass. Each object handed out copies it,
// so the Binding lasts as long as its last user.
LRESULT CALLBACK BoundProc(HWND control, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  auto* binding = reinterpret_cast<std::shared_ptr<Binding>*>(data);
  // Only the low 32 bits count: OBJID_CLIENT is -4, and in a 64-bit process the parameter may
  // arrive as 0xFFFFFFFC without its sign extended.
  if (message == WM_GETOBJECT && static_cast<LONG>(l) == OBJID_CLIENT) {
    IAccessible* platform = nullptr;
    // Creates the standard object directly; asking for the window's object would send this same
    // message again. On failure the message takes its default course.
    if (SUCCEEDED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&platform)))) {
      auto* bound = new BoundObject(platform, *binding);
      const LRESULT result = LresultFromObject(__uuidof(IAccessible), w, static_cast<IAccessible*>(bound));
      bound->Release();  // the result holds its own reference
      return result;
    }
  }
  if (message == WM_NCDESTROY) {
    (*binding)->alive = false;
    // The subclass goes before its data, so that no later message can arrive with a freed pointer.
    RemoveWindowSubclass(control, &BoundProc, kSubclassId);
    delete binding;
  }
  return DefSubclassProc(control, message, w, l);
}

// The annotation service, where the platform has one.
IAccPropServices* PropertyServices() {
  // Needs COM on this thread. The caller releases the result, and null means to go on without
  // annotations.
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                              reinterpret_cast<void**>(&services))))
    return nullptr;
  return services;
}

}  // namespace

// At WM_NCDESTROY the subclass runs first and marks the binding dead, then this procedure is
// reached. The stored pointer is null for messages sent during creation, before the constructor
// sets it.
LRESULT CALLBACK StatusLine::Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCHITTEST) return HTTRANSPARENT;  // a click goes to what lies under it
  // Gone with its parent: the annotation goes with it, before the window's handle is free again.
  if (message == WM_NCDESTROY)
    if (auto* self = reinterpret_cast<StatusLine*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->Gone();
  return DefWindowProcW(window, message, w, l);
}

// The annotation is cleared while window_ still holds the handle. Setting it to null then keeps
// the destructor from destroying the window again and Say from raising events for it.
void StatusLine::Gone() {
  if (annotated_) {
    if (IAccPropServices* services = PropertyServices()) {
      MSAAPROPID property = kLiveSettingProperty;
      services->ClearHwndProps(window_, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &property, 1);
      services->Release();
    }
  }
  annotated_ = false;
  window_ = nullptr;
}

void MakeAccessible(HWND control, AccessibleTexts texts) {
  JoinApartment();
  auto* binding = new std::shared_ptr<Binding>(std::make_shared<Binding>(Binding{control, std::move(texts)}));
  // On success the subclass owns the pointer and frees it with the control; on failure nobody else
  // would.
  if (!SetWindowSubclass(control, &BoundProc, kSubclassId, reinterpret_cast<DWORD_PTR>(binding))) delete binding;
}

LONG RoleOf(present::AccessibleRole role) {
  switch (role) {
    case present::AccessibleRole::Edit:
      return ROLE_SYSTEM_TEXT;
    case present::AccessibleRole::Slider:
      return ROLE_SYSTEM_SLIDER;
    case present::AccessibleRole::CheckBox:
      return ROLE_SYSTEM_CHECKBUTTON;
    case present::AccessibleRole::RadioButton:
      return ROLE_SYSTEM_RADIOBUTTON;
    case present::AccessibleRole::PushButton:
      return ROLE_SYSTEM_PUSHBUTTON;
    case present::AccessibleRole::ComboBox:
      return ROLE_SYSTEM_COMBOBOX;
    case present::AccessibleRole::Picture:
      return ROLE_SYSTEM_GRAPHIC;
    case present::AccessibleRole::Label:
      return ROLE_SYSTEM_STATICTEXT;
    case present::AccessibleRole::StatusLine:
      return ROLE_SYSTEM_STATUSBAR;
    case present::AccessibleRole::PageTabs:
      return ROLE_SYSTEM_PAGETABLIST;
  }
  return 0;
}

// The event carries no text, only that something changed, so the new value must be in place before
// the call. The object named is the one BoundProc answers for.
void TellChanged(HWND control, DWORD event) { NotifyWinEvent(event, control, OBJID_CLIENT, CHILDID_SELF); }

StatusLine::StatusLine(HWND parent, std::wstring idleName) : idleName_(std::move(idleName)) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  RegisterWindowClass(instance, kStatusClass, &StatusLine::Proc, FaceBackground());
  window_ = CreateWindowExW(0, kStatusClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 1, 1, parent, nullptr,
                            instance, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The functions capture this, so the StatusLine must stay at its address while the window lives.
  // Until something is said the name is idleName_, while the second text stays empty.
  MakeAccessible(
      window_,
      {ROLE_SYSTEM_STATUSBAR, [this] { return said_.empty() ? idleName_ : said_; }, [this] { return said_; }, {}, {}});
  // Comes after MakeAccessible, which has joined the apartment this service needs.
  if (IAccPropServices* services = PropertyServices()) {
    VARIANT polite;
    VariantInit(&polite);
    polite.vt = VT_I4;
    polite.lVal = kPolite;
    // Remembered so that Gone clears only an annotation that was really set.
    annotated_ = SUCCEEDED(
        services->SetHwndProp(window_, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty, polite));
    services->Release();
  }
}

StatusLine::~StatusLine() {
  if (window_ != nullptr) DestroyWindow(window_);  // its WM_NCDESTROY clears the annotation
}

void StatusLine::Say(const std::wstring& text) {
  // Stored even without a window. An empty text brings the idle name back, and a repeated text is
  // announced by events again.
  said_ = text;
  if (window_ == nullptr) return;
  TellChanged(window_, EVENT_OBJECT_NAMECHANGE);
  TellChanged(window_, EVENT_OBJECT_LIVEREGIONCHANGED);
}

}  // namespace pelqor::win
