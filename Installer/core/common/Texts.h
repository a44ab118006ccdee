// Every text the user sees, in one place. The installer speaks German only.
//
// Stored as UTF-8, half the bytes of wide literals in a program that counts
// them; WStr widens them where they are used.
#pragma once

namespace Texts {
constexpr const char* AppTitle = "Quarvel";
constexpr const char* SetupSuffix = " Setup";
constexpr const char* SetupDamaged = "Dieses Setup ist beschädigt!";
constexpr const char* InvalidPath = "Bitte geben Sie einen gültigen Pfad ein!";
constexpr const char* LibraryInitFailed = "Bei der Initialisierung der Bibliothek trat ein Fehler auf!";
constexpr const char* InstallDone = "Installation abgeschlossen!";
constexpr const char* BrowseTitle = "Bitte Zielverzeichnis auswählen";

// The recovery dialog's lines; see BuildRecoveryMessage.
constexpr const char* RecoveryHead = "Bei der Installation trat folgender Fehler auf:";
constexpr const char* RecoveryNumber = " Nummer: ";
constexpr const char* RecoveryDescription = " Beschreibung: ";
constexpr const char* RecoverySource = " Quelle: ";
constexpr const char* RecoveryQuestion = "Wie wollen Sie fortfahren?";

// Window texts.
constexpr const char* IntroLine = "Dieses Setup installiert das oben genannte Produkt auf Ihrer Festplatte.";
constexpr const char* IntroDetail =
    "Bitte stellen Sie sicher, dass Sie über genügend freien Speicherplatz verfügen und dass "
    "dieses Programm Zugriff auf Ihr System-Verzeichnis zur Installation der benötigten "
    "Komponenten besitzt.";
constexpr const char* PathLabel = "Installationspfad:";
constexpr const char* BrowseButton = "...";
constexpr const char* EndButton = "Beenden";
constexpr const char* InstallButton = "Installieren";
constexpr const char* UiFont = "Tahoma";

// Descriptions of our own run-time errors.
constexpr const char* ErrIndexOutOfRange = "Index außerhalb des gültigen Bereichs";
constexpr const char* ErrInputPastEnd = "Einlesen hinter Dateiende: das Setup-Archiv ist unvollständig";
constexpr const char* ErrOverflow = "Überlauf: die gespeicherte Dateigröße ist zu groß";
constexpr const char* ErrNegativeSize = "Ungültiges Argument: die gespeicherte Dateigröße ist negativ";
constexpr const char* ErrOutOfMemory = "Nicht genügend Speicher";
constexpr const char* ErrDataDamaged = "Die komprimierten Daten sind beschädigt";
constexpr const char* ErrDataTooLarge = "Der entpackte Inhalt ist größer als die gespeicherte Dateigröße erlaubt";
constexpr const char* ErrInflateFailed = "Das Entpacken ist fehlgeschlagen";
// A refused entry name: head, the rule it breaks, tail.
constexpr const char* NameRefusedHead = "Der Dateiname ";
constexpr const char* NameLeavesDirectory = "verlässt das Zielverzeichnis";
constexpr const char* NameIsDevice = "ist ein Gerätename";
constexpr const char* NameIsStream = "benennt einen Datenstrom";
constexpr const char* NameHasInvalidCharacter = "enthält ein ungültiges Zeichen";
constexpr const char* NameHasEmptyPart = "ist leer oder enthält einen leeren Ordnernamen";
constexpr const char* NameEndsBadly = "endet mit einem Punkt oder Leerzeichen";
constexpr const char* NameTooLong = "ist zu lang";
constexpr const char* NameRefusedTail = " und wird nicht geschrieben";
// A folder or file below the entry's directory that leads elsewhere than its
// name says, an installed file changed before its registration, and a folder
// in which every temporary name is taken.
constexpr const char* ErrPathRedirected = "Der Pfad führt über eine Verknüpfung oder einen Kurznamen an einen anderen Ort";
constexpr const char* ErrChangedAfterWriting = "Die Datei wurde nach dem Schreiben verändert und wird nicht registriert";
constexpr const char* ErrNoTemporaryName = "Die temporären Namen ~qvat+00 bis ~qvat+zz daneben sind alle belegt";
// A library whose registration would load another from its folder that
// this run did not write; that one's path follows.
constexpr const char* ErrForeignLibrary =
    "Nicht registriert: die Datei würde eine fremde Bibliothek aus ihrem Ordner laden";
constexpr const char* ErrNoFileOpen = "Es ist keine Datei zum Schreiben geöffnet";
// Error 48's own text: the library may be there and still not load.
constexpr const char* ErrDllLoadFailed = "Fehler beim Laden der DLL";
constexpr const char* ErrEntryPointNotFound = "Einsprungpunkt nicht gefunden";
constexpr const char* ErrResourceMissing = "Die Ressource der Bibliothek fehlt im Programm";
constexpr const char* FileLabel = "Datei: ";
// A record that could not be read: " (Eintrag 3 von 10: name)".
constexpr const char* EntryLabel = "Eintrag ";
constexpr const char* EntryOf = " von ";
constexpr const char* FolderLabel = "Ordner: ";
constexpr const char* ZlibStatusLabel = "zlib-Status ";
// A system failure without a text of the system's own: this, then its code.
constexpr const char* SystemErrorPrefix = "Systemfehler ";
// Behind ErrEntryPointNotFound: the entry point's name, then the library's
// path and a closing bracket.
constexpr const char* UncompressInLibrary = ": uncompress (";

// The standard report of an error that nothing handled: head, number, tail,
// description.
constexpr const char* UntrappedHead = "Laufzeitfehler '";
constexpr const char* UntrappedTail = "':\r\n\r\n";

// The log of a run (/LOG=): a label, then its text, a line each.
constexpr const char* LogSetup = "Setup: ";
constexpr const char* LogTarget = "Ziel: ";
constexpr const char* LogWritten = "Geschrieben: ";
constexpr const char* LogRegistered = "Registriert: ";
// What the entry point answered (0: success), the line after.
constexpr const char* LogResult = "  Ergebnis: ";
constexpr const char* LogNotRegistered = "Nicht registriert: ";
constexpr const char* LogMessage = "Meldung: ";
constexpr const char* LogFailure = "Fehler in Schritt ";
constexpr const char* LogExitCode = "Exitcode: ";
// A registration that the end of the program cut, on a line of its own.
constexpr const char* LogRegistrationCut = "Registrierung beim Ende nicht abgeschlossen";
// A command line the setup does not understand; the part it stumbled on
// follows.
constexpr const char* CommandLineNotUnderstood = "Die Befehlszeile wurde nicht verstanden: ";

// Sources of run-time errors, as the recovery dialog and the standard report
// name them. Users and support staff know them by these names, which keep
// the module names of the program's first version (the archive's reader,
// the decompression) though the files are named otherwise now.
constexpr const char* SourceInstallation = "Quarvel.Installation";
constexpr const char* SourceArchive = "Quarvel.modFormat";
constexpr const char* SourceDecompression = "Quarvel.modExtract";
constexpr const char* SourceLibrary = "Quarvel.Bibliothek";
constexpr const char* SourceWindow = "Quarvel.frmMain";
}  // namespace Texts
