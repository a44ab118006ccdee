// Every text the user sees, in one place. The installer speaks German only.
#pragma once

namespace Texts {
constexpr const wchar_t* AppTitle = L"Quarvel";
constexpr const wchar_t* SetupSuffix = L" Setup";
constexpr const wchar_t* SetupDamaged = L"Dieses Setup ist beschädigt!";
constexpr const wchar_t* InvalidPath = L"Bitte geben Sie einen gültigen Pfad ein!";
constexpr const wchar_t* LibraryInitFailed = L"Bei der Initialisierung der Bibliothek trat ein Fehler auf!";
constexpr const wchar_t* InstallDone = L"Installation abgeschlossen!";
constexpr const wchar_t* BrowseTitle = L"Bitte Zielverzeichnis auswählen";

// The recovery dialog's lines; see BuildRecoveryMessage.
constexpr const wchar_t* RecoveryHead = L"Bei der Installation trat folgender Fehler auf:";
constexpr const wchar_t* RecoveryNumber = L" Nummer: ";
constexpr const wchar_t* RecoveryDescription = L" Beschreibung: ";
constexpr const wchar_t* RecoverySource = L" Quelle: ";
constexpr const wchar_t* RecoveryQuestion = L"Wie wollen Sie fortfahren?";

// Window texts.
constexpr const wchar_t* IntroLine = L"Dieses Setup installiert das oben genannte Produkt auf Ihrer Festplatte.";
constexpr const wchar_t* IntroDetail =
    L"Bitte stellen Sie sicher, dass Sie über genügend freien Speicherplatz verfügen und dass "
    L"dieses Programm Zugriff auf Ihr System-Verzeichnis zur Installation der benötigten "
    L"Komponenten besitzt.";
constexpr const wchar_t* PathLabel = L"Installationspfad:";
constexpr const wchar_t* BrowseButton = L"...";
constexpr const wchar_t* EndButton = L"Beenden";
constexpr const wchar_t* InstallButton = L"Installieren";
constexpr const wchar_t* UiFont = L"Tahoma";

// Descriptions of our own run-time errors.
constexpr const wchar_t* ErrIndexOutOfRange = L"Index außerhalb des gültigen Bereichs";
constexpr const wchar_t* ErrInputPastEnd = L"Einlesen hinter Dateiende: das Setup-Archiv ist unvollständig";
constexpr const wchar_t* ErrOverflow = L"Überlauf: die gespeicherte Dateigröße ist zu groß";
constexpr const wchar_t* ErrNegativeSize = L"Ungültiges Argument: die gespeicherte Dateigröße ist negativ";
constexpr const wchar_t* ErrOutOfMemory = L"Nicht genügend Speicher";
constexpr const wchar_t* ErrDataDamaged = L"Die komprimierten Daten sind beschädigt";
constexpr const wchar_t* ErrDataTooLarge = L"Der entpackte Inhalt ist größer als die gespeicherte Dateigröße erlaubt";
constexpr const wchar_t* ErrInflateFailed = L"Das Entpacken ist fehlgeschlagen";
constexpr const wchar_t* ErrUnsafeName =
    L"Der Dateiname verlässt das Zielverzeichnis und wird nicht geschrieben";
constexpr const wchar_t* ErrNoFileOpen = L"Es ist keine Datei zum Schreiben geöffnet";
constexpr const wchar_t* ErrDllNotFound = L"Datei nicht gefunden";
constexpr const wchar_t* ErrEntryPointNotFound = L"Einsprungpunkt nicht gefunden";
constexpr const wchar_t* ErrResourceMissing = L"Die Ressource der Bibliothek fehlt im Programm";
constexpr const wchar_t* FileLabel = L"Datei: ";
constexpr const wchar_t* FolderLabel = L"Ordner: ";
constexpr const wchar_t* ZlibStatusLabel = L"zlib-Status ";
// A system failure without a text of the system's own: this, then its code.
constexpr const wchar_t* SystemErrorPrefix = L"Systemfehler ";
// Behind ErrEntryPointNotFound: the entry point's name, then the library's
// path and a closing bracket.
constexpr const wchar_t* UncompressInLibrary = L": uncompress (";

// The standard report of an error that nothing handled: head, number, tail,
// description.
constexpr const wchar_t* UntrappedHead = L"Laufzeitfehler '";
constexpr const wchar_t* UntrappedTail = L"':\r\n\r\n";

// Sources of run-time errors, as the recovery dialog and the standard report
// name them.
constexpr const wchar_t* SourceInstallation = L"Quarvel.Installation";
constexpr const wchar_t* SourceArchive = L"Quarvel.modFormat";
constexpr const wchar_t* SourceDecompression = L"Quarvel.modExtract";
constexpr const wchar_t* SourceLibrary = L"Quarvel.Bibliothek";
constexpr const wchar_t* SourceWindow = L"Quarvel.frmMain";
}  // namespace Texts
