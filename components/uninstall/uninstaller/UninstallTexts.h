// Every text of the uninstaller the user or an administrator reads. German,
// as the setup's (Installer/core/common/Texts.h, whose caption, command-line
// message and log labels of the setup's own lines it shares); UTF-8, widened
// by WStr where used.
#pragma once

namespace UninstallTexts {
// The question first, in window mode: "Möchten Sie <Titel> und alle
// zugehörigen Dateien entfernen?"
constexpr const char* QuestionHead = "Möchten Sie ";
constexpr const char* QuestionTail = " und alle zugehörigen Dateien entfernen?";
// At the end: "<Titel> wurde entfernt.", then what stayed.
constexpr const char* Removed = " wurde entfernt.";
constexpr const char* KeptHead = "\r\n\r\nGeändert und darum behalten:";
constexpr const char* FailedHead = "\r\n\r\nKonnte nicht entfernt werden:";
// An entry name of the data that the setup's name rules refuse.
constexpr const char* UnsafeName = "Der Dateiname verlässt seinen Ordner und wird nicht entfernt";
// uninstall.dat that cannot be read as the uninstall data; its path follows.
constexpr const char* DataDamaged = "Die Deinstallationsdaten sind beschädigt";
// Started elsewhere than from its own folder in the store.
constexpr const char* NotInStore =
    "Das Deinstallationsprogramm wird nur aus seinem Ordner unter \"Quarvel Uninstall\" ausgeführt: ";

// Log lines.
constexpr const char* LogProduct = "Entfernen: ";
constexpr const char* LogLocation = "Ort: ";
constexpr const char* LogRemoved = "Entfernt: ";
constexpr const char* LogKept = "Behalten: ";
constexpr const char* LogStillUsed = "Weiter benutzt: ";
constexpr const char* LogUnregistered = "Abgemeldet: ";
constexpr const char* LogNotUnregistered = "Nicht abgemeldet: ";
constexpr const char* LogFailed = "Nicht entfernt: ";
constexpr const char* LogAtRestart = "Beim Neustart entfernt: ";

// The source of the uninstaller's failures, as the setup's errors name theirs.
constexpr const char* Source = "Quarvel.Deinstallation";
}  // namespace UninstallTexts
