/*
 * Keeps the current window and turns a command's target word into a control handle. Resolve tries
 * the forms in a fixed order: @window, @focus, hwnd:<n>, #id, <class>:<index>, then text. For the
 * last three it searches the window's descendants in the order Descendants gives them, and the
 * first match wins. NeedControl chains Need, Resolve and PutControl, so Resolve runs only after
 * the window has been checked.
 */
#include "Target.h"

#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Text.h"
#include "WindowAccess.h"
#include "WindowBasics.h"

namespace {

// "&&" becomes "&" and a single "&" is dropped: "Sa&ve && Exit" gives "Save & Exit".
std::wstring WithoutAccelerators(const std::wstring& s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&') {
            if (i + 1 < s.size() && s[i + 1] == L'&') { out += L'&'; ++i; }
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

bool Target::Need(Json& j) const {
    if (!window_) return Fail(j, "no-window", "no current window: use find-window or find-dialog first");
    if (!IsWindow(window_)) return Fail(j, "window-gone", "the current window no longer exists");
    return true;
}

bool Target::Resolve(const std::wstring& target, HWND& out, Json& j) const {
    long long v;
    // @window is returned as it is, without checking that the window still exists.
    if (target == L"@window") { out = window_; return true; }
    if (target == L"@focus") {
        HWND focus = nullptr;
        if (ReadFocus(window_, focus) && focus) {
            out = focus;
            return true;
        }
        return Fail(j, "no-control", "no focused control");
    }
    // The handle only has to be some existing window; it is not checked to lie inside the current
    // window.
    if (target.compare(0, 5, L"hwnd:") == 0 && ParseNumber(target.substr(5), v)) {
        out = (HWND)(uintptr_t)v;
        if (IsWindow(out)) return true;
        return Fail(j, "no-control", Narrow(target));
    }
    std::vector<HWND> all;
    Descendants(window_, all);
    // A bare "#" is too short for this form and falls through to the text match.
    if (target.size() > 1 && target[0] == L'#' && ParseNumber(target.substr(1), v)) {
        for (HWND h : all)
            if (GetDlgCtrlID(h) == (int)v) { out = h; return true; }
        return Fail(j, "no-control", Narrow(target));
    }
    std::wstring text = target;
    bool forceText = target.compare(0, 5, L"text:") == 0;
    if (forceText) text = target.substr(5);
    // "Button:2" is the third Button descendant, with the index counted from 0. The digits-only
    // check turns away signs and any other form ParseNumber accepts. A "text:" prefix skips this
    // form, so "text:Mode:1" matches the text "Mode:1".
    size_t colon = target.rfind(L':');
    if (!forceText && colon != std::wstring::npos && colon > 0 && ParseNumber(target.substr(colon + 1), v) &&
        target.substr(colon + 1).find_first_not_of(L"0123456789") == std::wstring::npos) {
        std::wstring cls = target.substr(0, colon);
        long long index = 0;
        for (HWND h : all)
            if (ClassIs(h, cls.c_str()) && index++ == v) { out = h; return true; }
        return Fail(j, "no-control", Narrow(target));
    }
    for (HWND h : all) {
        std::wstring t = CaptionOf(h);
        // When the caption is empty, the text from MessageText with 1000 is compared instead. A
        // match on either the raw text or the text without ampersands counts.
        if (t.empty()) MessageText(h, 1000, t);
        if (t == text || WithoutAccelerators(t) == text) { out = h; return true; }
    }
    return Fail(j, "no-control", Narrow(target));
}

bool Target::NeedControl(const std::wstring& target, HWND& out, Json& j) const {
    if (!Need(j) || !Resolve(target, out, j)) return false;
    PutControl(j, out);
    return true;
}

// The answer gives the handle, control id, class and caption of the control.
void PutControl(Json& j, HWND h) {
    j.Key("control").Begin().Field("hwnd", Num(h)).Field("id", (long)GetDlgCtrlID(h))
        .Field("class", ClassOf(h)).Field("text", CaptionOf(h)).End();
}
