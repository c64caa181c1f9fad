// Reads a window as a Windows screen reader does, through UI Automation's client from another
// process: each element of the window's raw tree, one line each, as control type id, tab, Name,
// tab, Value (UTF-8). With keys given, first types them into the window as a keyboard does
// (SendInput), one every 300 ms.
//
//   uia_read TITLE [tab|down|space|return]...
//
// The client is CUIAutomation (IUIAutomation) where the system has it. Wine 8.0 registers no
// such class and its uiautomationcore.dll leaves DllGetClassObject unimplemented; there the
// same tree is read through the node functions that the COM client is built on
// (UiaNodeFromHandle, UiaNavigate, UiaGetPropertyValue, all in uiautomationcore.dll), and a
// line "client: ..." on standard error says which served. Exit status 0 when the tree was read,
// 3 when the system has no client that can read it (no CUIAutomation, and UiaNodeFromHandle not
// implemented), 1 with the failing call and its HRESULT otherwise.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Mingw-w64's headers of Debian 12 hold no declarations of the client's COM interfaces, so the
// few methods used are declared here in their vtable order (UIAutomationClient.idl); the slots
// before them are placeholders that are never called.
struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int, void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int, void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void*, void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void*, void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int propertyId, VARIANT* value) = 0;
};

struct IUIAutomationTreeWalker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement*,
                                                     IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                         IUIAutomationElement** first) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement*,
                                                        IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                          IUIAutomationElement** next) = 0;
};

struct IUIAutomation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(void*, void*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window,
                                                      IUIAutomationElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(void*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, void*,
                                                                IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, void*,
                                                               IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(void*, IUIAutomationElement**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(void*, IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** walker) = 0;
};

constexpr CLSID kCUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr IID kIUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

constexpr int kControlTypePropertyId = 30003;
constexpr int kNamePropertyId = 30005;
constexpr int kValueValuePropertyId = 30045;

[[noreturn]] void fail(const char* call, HRESULT result) {
  std::fprintf(stderr, "uia_read: %s returned 0x%08lx\n", call, static_cast<unsigned long>(result));
  std::fflush(nullptr);
  std::exit(1);
}

std::string utf8(const wchar_t* text, int length) {
  if (!text || length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// A property as text: a string's UTF-8, a number's digits, "" when empty or not supported.
std::string property(IUIAutomationElement* element, int id, const char* what) {
  VARIANT value;
  VariantInit(&value);
  const HRESULT result = element->GetCurrentPropertyValue(id, &value);
  if (FAILED(result)) fail(what, result);
  std::string text;
  if (value.vt == VT_BSTR) {
    text = utf8(value.bstrVal, int(SysStringLen(value.bstrVal)));
  } else if (value.vt == VT_I4) {
    text = std::to_string(value.lVal);
  }
  VariantClear(&value);
  return text;
}

void print(IUIAutomationTreeWalker* walker, IUIAutomationElement* element, int depth) {
  if (depth > 32) return;
  std::printf(
      "%s\t%s\t%s\n",
      property(element, kControlTypePropertyId, "GetCurrentPropertyValue(ControlType)").c_str(),
      property(element, kNamePropertyId, "GetCurrentPropertyValue(Name)").c_str(),
      property(element, kValueValuePropertyId, "GetCurrentPropertyValue(Value.Value)").c_str());
  IUIAutomationElement* child = nullptr;
  HRESULT result = walker->GetFirstChildElement(element, &child);
  if (FAILED(result)) fail("GetFirstChildElement", result);
  while (child) {
    print(walker, child, depth + 1);
    IUIAutomationElement* next = nullptr;
    result = walker->GetNextSiblingElement(child, &next);
    child->Release();
    if (FAILED(result)) fail("GetNextSiblingElement", result);
    child = next;
  }
}

void type(const std::string& name) {
  WORD key = 0;
  if (name == "tab") key = VK_TAB;
  if (name == "down") key = VK_DOWN;
  if (name == "space") key = VK_SPACE;
  if (name == "return") key = VK_RETURN;
  if (key == 0) {
    std::fprintf(stderr, "uia_read: unknown key %s\n", name.c_str());
    std::exit(2);
  }
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, input, sizeof(INPUT)) != 2)
    fail("SendInput", HRESULT_FROM_WIN32(GetLastError()));
  Sleep(300);
}

// The node functions of uiautomationcore.dll, declared as in UIAutomationCoreApi.h (not in
// Debian 12's mingw-w64 headers) and looked up at run time (no import library either).
DECLARE_HANDLE(UiaNode);
struct UiaCondition {
  int conditionType;  // 0: ConditionType_True
};
struct UiaCacheRequest {
  UiaCondition* viewCondition;
  int scope;  // 1: TreeScope_Element
  int* properties;
  int propertyCount;
  int* patterns;
  int patternCount;
  int elementMode;  // 1: AutomationElementMode_Full
};
struct NodeClient {
  HRESULT(WINAPI* fromHandle)(HWND, UiaNode*) = nullptr;
  HRESULT(WINAPI* navigate)
  (UiaNode, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
  HRESULT(WINAPI* property)(UiaNode, int, VARIANT*) = nullptr;
  HRESULT(WINAPI* nodeFromVariant)(VARIANT*, UiaNode*) = nullptr;
  BOOL(WINAPI* release)(UiaNode) = nullptr;

  bool load() {
    HMODULE dll = LoadLibraryW(L"uiautomationcore.dll");
    if (!dll) return false;
    const auto get = [dll](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
          reinterpret_cast<void*>(GetProcAddress(dll, name)));
      return function != nullptr;
    };
    return get(fromHandle, "UiaNodeFromHandle") && get(navigate, "UiaNavigate") &&
           get(property, "UiaGetPropertyValue") && get(nodeFromVariant, "UiaHUiaNodeFromVariant") &&
           get(release, "UiaNodeRelease");
  }

  std::string text(UiaNode node, int id, const char* what) const {
    VARIANT value;
    VariantInit(&value);
    const HRESULT result = property(node, id, &value);
    // Wine 8 gives a node's type and name but not a drop-down's value (not implemented): a
    // client that cannot read what the drop-downs hold is taken as none.
    if (result == E_NOTIMPL) {
      std::fprintf(stderr, "uia_read: %s returned 0x%08lx (not implemented)\n", what,
                   static_cast<unsigned long>(result));
      std::fflush(nullptr);
      // At once: Wine's UI Automation threads keep an ordinary exit waiting.
      TerminateProcess(GetCurrentProcess(), 3);
    }
    if (FAILED(result)) fail(what, result);
    std::string out;
    if (value.vt == VT_BSTR) {
      out = utf8(value.bstrVal, int(SysStringLen(value.bstrVal)));
    } else if (value.vt == VT_I4) {
      out = std::to_string(value.lVal);
    }
    VariantClear(&value);
    return out;
  }

  // The node next to `node` in `direction` (2: first child, 1: next sibling), or null.
  UiaNode step(UiaNode node, int direction) const {
    UiaCondition all{0};
    UiaCacheRequest request{&all, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    const HRESULT result = navigate(node, direction, &all, &request, &data, &structure);
    if (FAILED(result)) fail("UiaNavigate", result);
    if (structure) SysFreeString(structure);
    if (!data) return nullptr;
    UiaNode next = nullptr;
    LONG index[2] = {0, 0};
    VARIANT first;
    VariantInit(&first);
    if (SUCCEEDED(SafeArrayGetElement(data, index, &first))) {
      const HRESULT converted = nodeFromVariant(&first, &next);
      if (FAILED(converted)) fail("UiaHUiaNodeFromVariant", converted);
    }
    SafeArrayDestroy(data);
    return next;
  }

  void print(UiaNode node, int depth) const {
    if (depth > 32) return;
    std::printf("%s\t%s\t%s\n",
                text(node, kControlTypePropertyId, "UiaGetPropertyValue(ControlType)").c_str(),
                text(node, kNamePropertyId, "UiaGetPropertyValue(Name)").c_str(),
                text(node, kValueValuePropertyId, "UiaGetPropertyValue(Value.Value)").c_str());
    for (UiaNode child = step(node, 2); child;) {
      print(child, depth + 1);
      UiaNode next = step(child, 1);
      release(child);
      child = next;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: uia_read TITLE [tab|down|space|return]...\n");
    return 2;
  }
  const int titleLength = MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, nullptr, 0);
  std::wstring title(std::size_t(titleLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, title.data(), titleLength);

  HWND window = nullptr;
  for (int attempt = 0; attempt < 600 && !window; ++attempt) {
    window = FindWindowW(nullptr, title.c_str());
    if (window && !IsWindowVisible(window)) window = nullptr;
    if (!window) Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "uia_read: no window %s\n", argv[1]);
    return 1;
  }
  if (argc > 2) {
    SetForegroundWindow(window);
    Sleep(500);
    for (int i = 2; i < argc; ++i) type(argv[i]);
    Sleep(1000);  // the window's handlers and repaints after the last key
  }

  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(result)) fail("CoInitializeEx", result);
  IUIAutomation* automation = nullptr;
  result = CoCreateInstance(kCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, kIUIAutomation,
                            reinterpret_cast<void**>(&automation));
  if (result == REGDB_E_CLASSNOTREG) {
    std::fprintf(stderr,
                 "uia_read: client: CoCreateInstance(CUIAutomation) returned 0x%08lx; "
                 "the node functions of uiautomationcore.dll instead\n",
                 static_cast<unsigned long>(result));
    NodeClient nodes;
    if (!nodes.load()) fail("loading the node functions", HRESULT_FROM_WIN32(GetLastError()));
    UiaNode root = nullptr;
    result = nodes.fromHandle(window, &root);
    if (result == E_NOTIMPL) {
      std::fprintf(stderr, "uia_read: UiaNodeFromHandle returned 0x%08lx (not implemented)\n",
                   static_cast<unsigned long>(result));
      return 3;
    }
    if (FAILED(result)) fail("UiaNodeFromHandle", result);
    if (!root) fail("UiaNodeFromHandle (no node)", E_FAIL);
    nodes.print(root, 0);
    std::fflush(nullptr);
    nodes.release(root);
    CoUninitialize();
    return 0;
  }
  if (FAILED(result)) fail("CoCreateInstance(CUIAutomation)", result);
  std::fprintf(stderr, "uia_read: client: CUIAutomation\n");
  IUIAutomationElement* root = nullptr;
  result = automation->ElementFromHandle(window, &root);
  if (FAILED(result)) fail("ElementFromHandle", result);
  if (!root) fail("ElementFromHandle (no element)", E_FAIL);
  IUIAutomationTreeWalker* walker = nullptr;
  result = automation->get_RawViewWalker(&walker);
  if (FAILED(result)) fail("get_RawViewWalker", result);
  print(walker, root, 0);
  std::fflush(nullptr);
  walker->Release();
  root->Release();
  automation->Release();
  CoUninitialize();
  return 0;
}
