<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CheckAndRunWidget</name>
    <message>
        <source>CheckAndRunWidget</source>
        <translation>CheckAndRunWidget</translation>
    </message>
</context>
<context>
    <name>CheckRunEnvDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Checking and Updating the system environment. After the end, the system will auto reboot if necessary.</source>
        <translation>Die Systemumgebung wird geprüft und aktualisiert. Danach startet das System bei Bedarf automatisch neu.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Wert nach „%1“ fehlt.</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Unbekannte Option „%1“.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; is an option of &apos;--journal&apos;.</source>
        <translation>„--%1“ ist eine Option von „--journal“.</translation>
    </message>
    <message>
        <source>Usage: %1 [options]</source>
        <translation>Aufruf: %1 [Optionen]</translation>
    </message>
    <message>
        <source>After an update of the camera application, brings the board into line, then
reboots it or starts the application.
Qt&apos;s own options (-platform, -display, -style and the like) are accepted too.</source>
        <translation>Bringt die Platine nach einem Update der Kamera-Anwendung auf den passenden Stand
und startet sie dann neu oder startet die Anwendung.
Auch Qts eigene Optionen (-platform, -display, -style und ähnliche) werden angenommen.</translation>
    </message>
    <message>
        <source>1: auto mode, as the autostart entry starts the program; it ends by itself when its work is done. Any other value: manual mode, the dialog stays open.</source>
        <translation>1: automatischer Modus, wie der Autostart-Eintrag das Programm startet; es endet von selbst, wenn seine Arbeit getan ist. Jeder andere Wert: manueller Modus, der Dialog bleibt offen.</translation>
    </message>
    <message>
        <source>value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Shows this help and ends.</source>
        <translation>Zeigt diese Hilfe und endet.</translation>
    </message>
    <message>
        <source>Shows the version and ends.</source>
        <translation>Zeigt die Version und endet.</translation>
    </message>
    <message>
        <source>Tells what happened in each start, from the journal FILE (the one beside the result file when none is given, with its older part), and what the next start will do. Runs no command and changes nothing.</source>
        <translation>Sagt aus dem Journal FILE (ohne Angabe dem neben der Ergebnisdatei, mit seinem älteren Teil), was bei jedem Start geschah und was der nächste Start tun wird. Führt keinen Befehl aus und ändert nichts.</translation>
    </message>
    <message>
        <source>With --journal: only the last N starts.</source>
        <translation>Mit --journal: nur die letzten N Starts.</translation>
    </message>
    <message>
        <source>With --journal: every command of each start, not only their count.</source>
        <translation>Mit --journal: jeder Befehl jedes Starts, nicht nur ihre Anzahl.</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; takes a number of starts from 1 up.</source>
        <translation>„--%1“ nimmt eine Anzahl von Starts ab 1.</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; does not name a time: %2</source>
        <translation>„--%1“ nennt keine Zeit: %2</translation>
    </message>
    <message>
        <source>&apos;--journal&apos;, &apos;--status&apos; and &apos;--retry&apos; go one at a time.</source>
        <translation>„--journal“, „--status“ und „--retry“ gehen nur einzeln.</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; is an option of &apos;--journal&apos; and &apos;--status&apos;.</source>
        <translation>„--%1“ ist eine Option von „--journal“ und „--status“.</translation>
    </message>
    <message>
        <source>&apos;--retry&apos; takes the names of sections (Kernel, AutoRun, Apt_Get, Driver, Lib) and LegacyPreparation, not &apos;%1&apos;.</source>
        <translation>„--retry“ nimmt die Namen von Abschnitten (Kernel, AutoRun, Apt_Get, Driver, Lib) und LegacyPreparation, nicht „%1“.</translation>
    </message>
    <message>
        <source>Prints the board&apos;s state as one line of key=value pairs (state, the sections due and given up, the attempt, an owed restart, the version the board came from, the latest failure), for inventory scripts. Runs no command and changes nothing.</source>
        <translation>Gibt den Zustand der Platine als eine Zeile von key=value-Paaren aus (Zustand, die fälligen und aufgegebenen Abschnitte, der Versuch, ein geschuldeter Neustart, die Version, von der die Platine kam, der letzte Fehler), für Inventarskripte. Führt keinen Befehl aus und ändert nichts.</translation>
    </message>
    <message>
        <source>Arms the given SECTIONs (all that were given up, without names) for the next start, once the cause of their failure is mended, and says what that start will do. Run it as the desktop user the tool runs as; it refuses while a start runs.</source>
        <translation>Macht die angegebenen SECTIONs (ohne Namen alle aufgegebenen) für den nächsten Start wieder fällig, sobald die Ursache ihres Fehlers behoben ist, und sagt, was dieser Start tun wird. Als der Desktop-Benutzer ausführen, als der das Werkzeug läuft; während ein Start läuft, lehnt es ab.</translation>
    </message>
    <message>
        <source>With --journal: only start N.</source>
        <translation>Mit --journal: nur Start N.</translation>
    </message>
    <message>
        <source>With --journal: only the starts in which something failed.</source>
        <translation>Mit --journal: nur die Starts, in denen etwas fehlschlug.</translation>
    </message>
    <message>
        <source>With --journal: only the starts from TIME on (2024-03-30, &quot;2024-03-30 14:05&quot;, 14:05, today, yesterday, -2h, -30min, as journalctl takes it).</source>
        <translation>Mit --journal: nur die Starts ab TIME (2024-03-30, „2024-03-30 14:05“, 14:05, today, yesterday, -2h, -30min, wie journalctl es nimmt).</translation>
    </message>
    <message>
        <source>With --journal: only the starts up to TIME.</source>
        <translation>Mit --journal: nur die Starts bis TIME.</translation>
    </message>
    <message>
        <source>With --journal or --status: the same as JSON.</source>
        <translation>Mit --journal oder --status: dasselbe als JSON.</translation>
    </message>
    <message>
        <source>With --journal: no colour, even on a terminal.</source>
        <translation>Mit --journal: keine Farbe, auch nicht im Terminal.</translation>
    </message>
    <message>
        <source>With --journal: no pager, even on a terminal.</source>
        <translation>Mit --journal: kein Pager, auch nicht im Terminal.</translation>
    </message>
    <message>
        <source>With --journal or --status: a journal to read, copied off a board, say.</source>
        <translation>Mit --journal oder --status: ein zu lesendes Journal, etwa von einer Platine kopiert.</translation>
    </message>
    <message>
        <source>With --retry: Kernel, AutoRun, Apt_Get, Driver, Lib or LegacyPreparation.</source>
        <translation>Mit --retry: Kernel, AutoRun, Apt_Get, Driver, Lib oder LegacyPreparation.</translation>
    </message>
</context>
<context>
    <name>CommandWords</name>
    <message>
        <source>the package was not found</source>
        <translation>das Paket wurde nicht gefunden</translation>
    </message>
    <message>
        <source>the camera&apos;s storage is full</source>
        <translation>der Speicher der Kamera ist voll</translation>
    </message>
    <message>
        <source>the system refused it</source>
        <translation>das System hat es verweigert</translation>
    </message>
    <message>
        <source>a file is missing</source>
        <translation>eine Datei fehlt</translation>
    </message>
    <message>
        <source>another installation was running</source>
        <translation>eine andere Installation lief gerade</translation>
    </message>
    <message>
        <source>saving the changes to the camera&apos;s storage</source>
        <translation>die Änderungen werden im Speicher der Kamera gesichert</translation>
    </message>
    <message>
        <source>restarting the camera</source>
        <translation>die Kamera wird neu gestartet</translation>
    </message>
    <message>
        <source>removing an old start-up entry</source>
        <translation>ein alter Autostart-Eintrag wird entfernt</translation>
    </message>
    <message>
        <source>linking the library %1</source>
        <translation>die Bibliothek %1 wird verknüpft</translation>
    </message>
    <message>
        <source>unloading the driver %1</source>
        <translation>der Treiber %1 wird entladen</translation>
    </message>
    <message>
        <source>installing the system package %1</source>
        <translation>das Systempaket %1 wird installiert</translation>
    </message>
    <message>
        <source>completing an interrupted installation of system packages</source>
        <translation>eine unterbrochene Installation von Systempaketen wird abgeschlossen</translation>
    </message>
    <message>
        <source>installing the new kernel</source>
        <translation>der neue Kernel wird installiert</translation>
    </message>
    <message>
        <source>copying the library %1</source>
        <translation>die Bibliothek %1 wird kopiert</translation>
    </message>
    <message>
        <source>copying the driver %1</source>
        <translation>der Treiber %1 wird kopiert</translation>
    </message>
    <message>
        <source>copying the system setting file %1</source>
        <translation>die Systemeinstellungsdatei %1 wird kopiert</translation>
    </message>
    <message>
        <source>copying the start-up entry %1</source>
        <translation>der Autostart-Eintrag %1 wird kopiert</translation>
    </message>
    <message>
        <source>copying %1</source>
        <translation>%1 wird kopiert</translation>
    </message>
    <message>
        <source>running %1</source>
        <translation>%1 läuft</translation>
    </message>
    <message>
        <source>the changes could not be saved to the camera&apos;s storage</source>
        <translation>die Änderungen konnten nicht im Speicher der Kamera gesichert werden</translation>
    </message>
    <message>
        <source>the camera could not be restarted</source>
        <translation>die Kamera konnte nicht neu gestartet werden</translation>
    </message>
    <message>
        <source>an old start-up entry could not be removed</source>
        <translation>ein alter Autostart-Eintrag konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>the library %1 could not be linked</source>
        <translation>die Bibliothek %1 konnte nicht verknüpft werden</translation>
    </message>
    <message>
        <source>the driver %1 could not be unloaded</source>
        <translation>der Treiber %1 konnte nicht entladen werden</translation>
    </message>
    <message>
        <source>%1 could not be installed</source>
        <translation>%1 konnte nicht installiert werden</translation>
    </message>
    <message>
        <source>an interrupted installation of system packages could not be completed</source>
        <translation>eine unterbrochene Installation von Systempaketen konnte nicht abgeschlossen werden</translation>
    </message>
    <message>
        <source>the new kernel could not be installed</source>
        <translation>der neue Kernel konnte nicht installiert werden</translation>
    </message>
    <message>
        <source>the library %1 could not be copied</source>
        <translation>die Bibliothek %1 konnte nicht kopiert werden</translation>
    </message>
    <message>
        <source>the driver %1 could not be copied</source>
        <translation>der Treiber %1 konnte nicht kopiert werden</translation>
    </message>
    <message>
        <source>the system setting file %1 could not be copied</source>
        <translation>die Systemeinstellungsdatei %1 konnte nicht kopiert werden</translation>
    </message>
    <message>
        <source>the start-up entry %1 could not be copied</source>
        <translation>der Autostart-Eintrag %1 konnte nicht kopiert werden</translation>
    </message>
    <message>
        <source>%1 could not be copied</source>
        <translation>%1 konnte nicht kopiert werden</translation>
    </message>
    <message>
        <source>%1 did not succeed</source>
        <translation>%1 ist nicht gelungen</translation>
    </message>
    <message>
        <source>it could not be started</source>
        <translation>es konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>it did not end within %1 s</source>
        <translation>es wurde nicht innerhalb von %1 s fertig</translation>
    </message>
    <message>
        <source>it was stopped</source>
        <translation>es wurde abgebrochen</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>Fehler %1</translation>
    </message>
</context>
<context>
    <name>Failure</name>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Refused: %1</source>
        <translation>Abgelehnt: %1</translation>
    </message>
    <message>
        <source>the %1 folder is missing: %2</source>
        <translation>der Ordner %1 fehlt: %2</translation>
    </message>
    <message>
        <source>no kernel package to install in %1</source>
        <translation>in %1 ist kein Kernel-Paket zum Installieren</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8: %1</source>
        <translation>der Dateiname ist kein gültiges UTF-8: %1</translation>
    </message>
    <message>
        <source>the link leads to no file: %1</source>
        <translation>der Link führt zu keiner Datei: %1</translation>
    </message>
    <message>
        <source>the link leads out of the payload: %1 -&gt; %2</source>
        <translation>der Link führt aus dem Update-Inhalt hinaus: %1 -&gt; %2</translation>
    </message>
    <message>
        <source>not a regular file: %1</source>
        <translation>keine gewöhnliche Datei: %1</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>die Datei kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>the file is missing: %1</source>
        <translation>die Datei fehlt: %1</translation>
    </message>
    <message>
        <source>the folder cannot be read: %1</source>
        <translation>der Ordner kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>the link&apos;s target was neither copied nor present: %1</source>
        <translation>das Ziel des Links wurde weder kopiert noch war es vorhanden: %1</translation>
    </message>
</context>
<context>
    <name>Job</name>
    <message>
        <source>not enough free space for the new files in %1: %2 bytes free, %3 bytes needed (a margin of %4 bytes included); nothing is changed.</source>
        <translation>nicht genug freier Speicherplatz für die neuen Dateien in %1: %2 Bytes frei, %3 Bytes nötig (einschließlich einer Reserve von %4 Bytes); es wird nichts geändert.</translation>
    </message>
</context>
<context>
    <name>JobRunner</name>
    <message>
        <source>%1 is left for the next start: a command of it did not end within its time limit.</source>
        <translation>%1 bleibt für den nächsten Start: Ein Befehl dieses Schritts endete nicht innerhalb seiner Zeitgrenze.</translation>
    </message>
</context>
<context>
    <name>KernelJob</name>
    <message>
        <source>%1; the installed kernel is kept.</source>
        <translation>%1; der installierte Kernel bleibt erhalten.</translation>
    </message>
    <message>
        <source>The installed kernel is kept: %1 was not installed.</source>
        <translation>Der installierte Kernel bleibt erhalten: %1 wurde nicht installiert.</translation>
    </message>
    <message>
        <source>The kernel installation takes longer than expected. Do not switch off the camera.</source>
        <translation>Die Installation des Kernels dauert länger als erwartet. Schalten Sie die Kamera nicht aus.</translation>
    </message>
    <message>
        <source>%1 has %2 bytes free, the kernel package needs %3; the installed kernel is kept.</source>
        <translation>%1 hat %2 Bytes frei, das Kernel-Paket braucht %3; der installierte Kernel bleibt erhalten.</translation>
    </message>
    <message>
        <source>The kernel is not installed. Do not switch off the camera; ask for service.</source>
        <translation>Der Kernel ist nicht installiert. Schalten Sie die Kamera nicht aus und wenden Sie sich an den Service.</translation>
    </message>
    <message>
        <source>Kernel package not installed: %1</source>
        <translation>Kernel-Paket nicht installiert: %1</translation>
    </message>
    <message>
        <source>State of %1: %2 (%3)</source>
        <translation>Zustand von %1: %2 (%3)</translation>
    </message>
    <message>
        <source>not installed</source>
        <translation>nicht installiert</translation>
    </message>
    <message>
        <source>removed, its configuration files left</source>
        <translation>entfernt, nur die Konfigurationsdateien sind übrig</translation>
    </message>
    <message>
        <source>half installed</source>
        <translation>halb installiert</translation>
    </message>
    <message>
        <source>unpacked, not configured</source>
        <translation>entpackt, nicht konfiguriert</translation>
    </message>
    <message>
        <source>half configured</source>
        <translation>halb konfiguriert</translation>
    </message>
    <message>
        <source>waiting for its triggers</source>
        <translation>wartet auf seine Trigger</translation>
    </message>
    <message>
        <source>installed</source>
        <translation>installiert</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>%1, must be installed again</source>
        <translation>%1, muss erneut installiert werden</translation>
    </message>
    <message>
        <source>Kernel package not used: %1: %2</source>
        <translation>Kernel-Paket nicht verwendet: %1: %2</translation>
    </message>
    <message>
        <source>Kernel package: %1 (version %2)</source>
        <translation>Kernel-Paket: %1 (Version %2)</translation>
    </message>
</context>
<context>
    <name>KernelPackage</name>
    <message>
        <source>not a readable package (dpkg-deb: %1)</source>
        <translation>kein lesbares Paket (dpkg-deb: %1)</translation>
    </message>
    <message>
        <source>package %1, not %2</source>
        <translation>Paket %1, nicht %2</translation>
    </message>
    <message>
        <source>architecture %1, not arm64 or all</source>
        <translation>Architektur %1, nicht arm64 oder all</translation>
    </message>
    <message>
        <source>no version</source>
        <translation>keine Version</translation>
    </message>
    <message>
        <source>archive damaged or cut off (dpkg-deb: %1)</source>
        <translation>Archiv beschädigt oder abgeschnitten (dpkg-deb: %1)</translation>
    </message>
</context>
<context>
    <name>LockCheck</name>
    <message>
        <source>%1 cannot be used (%2)</source>
        <translation>%1 kann nicht verwendet werden (%2)</translation>
    </message>
    <message>
        <source>%1 is a symbolic link</source>
        <translation>%1 ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>%1 belongs to another user (uid %2)</source>
        <translation>%1 gehört einem anderen Benutzer (UID %2)</translation>
    </message>
    <message>
        <source>%1 has the mode %2, not 0700</source>
        <translation>%1 hat die Zugriffsrechte %2 statt 0700</translation>
    </message>
</context>
<context>
    <name>PackageLocks</name>
    <message>
        <source>Waiting for an earlier update step or another package installation to end...</source>
        <translation>Warten, bis ein früherer Update-Schritt oder eine andere Paketinstallation endet …</translation>
    </message>
    <message>
        <source>dpkg is still in use by another process; nothing is installed now.</source>
        <translation>dpkg wird noch von einem anderen Prozess verwendet; jetzt wird nichts installiert.</translation>
    </message>
    <message>
        <source>dpkg was interrupted; its records are completed first.</source>
        <translation>dpkg wurde unterbrochen; seine Aufzeichnungen werden zuerst vervollständigt.</translation>
    </message>
</context>
<context>
    <name>ProgressLine</name>
    <message>
        <source>Do not switch off the camera.</source>
        <translation>Schalten Sie die Kamera nicht aus.</translation>
    </message>
</context>
<context>
    <name>ProgressTracker</name>
    <message>
        <source>Part 1 of %1: Preparing the camera for the update</source>
        <translation>Teil 1 von %1: Die Kamera wird auf das Update vorbereitet</translation>
    </message>
    <message>
        <source>%1 (%2 of %3)</source>
        <translation>%1 (%2 von %3)</translation>
    </message>
    <message>
        <source>%1 (running for %2)</source>
        <translation>%1 (läuft seit %2)</translation>
    </message>
    <message>
        <source>%1: %2 (running for %3)</source>
        <translation>%1: %2 (läuft seit %3)</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>Preparing the camera for the update</source>
        <translation>Vorbereitung der Kamera auf das Update</translation>
    </message>
    <message>
        <source>%1: %2 (%3).</source>
        <translation>%1: %2 (%3).</translation>
    </message>
    <message>
        <source>%1: a command did not succeed.</source>
        <translation>%1: ein Befehl ist nicht gelungen.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will not try again: it could not record what was done.</source>
        <translation>Nicht abgeschlossen: %1. Die Kamera versucht es nicht erneut: Sie konnte nicht festhalten, was erledigt ist.</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will not try again after %2 attempts.</source>
        <translation>Nicht abgeschlossen: %1. Die Kamera versucht es nach %2 Versuchen nicht erneut.</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will try again at the next start (attempt %2 of %3).</source>
        <translation>Nicht abgeschlossen: %1. Die Kamera versucht es beim nächsten Start erneut (Versuch %2 von %3).</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>Kernel</translation>
    </message>
    <message>
        <source>Start-up files</source>
        <translation>Startdateien</translation>
    </message>
    <message>
        <source>System packages</source>
        <translation>Systempakete</translation>
    </message>
    <message>
        <source>Drivers</source>
        <translation>Treiber</translation>
    </message>
    <message>
        <source>Libraries</source>
        <translation>Bibliotheken</translation>
    </message>
    <message>
        <source>Part %1 of %2 · Step %3 of %4: %5</source>
        <translation>Teil %1 von %2 · Schritt %3 von %4: %5</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>Schritt %1 von %2: %3</translation>
    </message>
    <message>
        <source>The camera restarts in a few seconds.</source>
        <translation>Die Kamera startet in wenigen Sekunden neu.</translation>
    </message>
    <message>
        <source>The camera restarts now.</source>
        <translation>Die Kamera startet jetzt neu.</translation>
    </message>
    <message>
        <source>The camera application starts in a few seconds.</source>
        <translation>Die Kamera-Anwendung startet in wenigen Sekunden.</translation>
    </message>
    <message>
        <source>The camera application starts now.</source>
        <translation>Die Kamera-Anwendung startet jetzt.</translation>
    </message>
    <message>
        <source>Restart the camera to complete the update.</source>
        <translation>Starten Sie die Kamera neu, um das Update abzuschließen.</translation>
    </message>
    <message>
        <source>✖ The kernel could not be installed.</source>
        <translation>✖ Der Kernel konnte nicht installiert werden.</translation>
    </message>
    <message>
        <source>Do not switch off the camera; ask for service. You can close this window.</source>
        <translation>Schalten Sie die Kamera nicht aus; wenden Sie sich an den Service. Sie können dieses Fenster schließen.</translation>
    </message>
    <message>
        <source>⚠ Update not finished: %1 still due.</source>
        <translation>⚠ Update nicht abgeschlossen: %1 noch offen.</translation>
    </message>
    <message>
        <source>✔ Update finished.</source>
        <translation>✔ Update abgeschlossen.</translation>
    </message>
    <message>
        <source>⊘ Not finished: %1. The camera could not record what was done.</source>
        <translation>⊘ Nicht abgeschlossen: %1. Die Kamera konnte nicht festhalten, was erledigt ist.</translation>
    </message>
    <message>
        <source>It will not try again; ask for service.</source>
        <translation>Sie versucht es nicht erneut; wenden Sie sich an den Service.</translation>
    </message>
    <message>
        <source>⊘ Not finished: %1. The camera has given up after %2 attempts.</source>
        <translation>⊘ Nicht abgeschlossen: %1. Die Kamera hat nach %2 Versuchen aufgegeben.</translation>
    </message>
    <message>
        <source>Ask for service.</source>
        <translation>Wenden Sie sich an den Service.</translation>
    </message>
    <message>
        <source>⚠ Not finished: %1 (attempt %2 of %3).</source>
        <translation>⚠ Nicht abgeschlossen: %1 (Versuch %2 von %3).</translation>
    </message>
    <message>
        <source>The camera tries again at the next start.</source>
        <translation>Die Kamera versucht es beim nächsten Start erneut.</translation>
    </message>
    <message>
        <source>↻ The camera is prepared for the update.</source>
        <translation>↻ Die Kamera ist auf das Update vorbereitet.</translation>
    </message>
    <message>
        <source>It restarts now to finish it.</source>
        <translation>Sie startet jetzt neu, um es abzuschließen.</translation>
    </message>
    <message>
        <source>It restarts now; after the restart: %1.</source>
        <translation>Sie startet jetzt neu; nach dem Neustart: %1.</translation>
    </message>
    <message>
        <source>✔ Update finished (installed: %1).</source>
        <translation>✔ Update abgeschlossen (installiert: %1).</translation>
    </message>
    <message>
        <source>The camera restarts now; then the camera application starts.</source>
        <translation>Die Kamera startet jetzt neu; danach startet die Kamera-Anwendung.</translation>
    </message>
    <message>
        <source>↻ Installed: %1.</source>
        <translation>↻ Installiert: %1.</translation>
    </message>
    <message>
        <source>The camera restarts now and goes on with: %1.</source>
        <translation>Die Kamera startet jetzt neu und macht weiter mit: %1.</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>two sentences in a row</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>↻ The restart that an earlier start left for later.</source>
        <translation>↻ Der Neustart, den ein früherer Start für später gelassen hat.</translation>
    </message>
</context>
<context>
    <name>ResultFile</name>
    <message>
        <source>OTADownloaded %1 is neither true nor false: no update is run for it.</source>
        <translation>OTADownloaded %1 ist weder true noch false: dafür läuft kein Update.</translation>
    </message>
</context>
<context>
    <name>StartPlan</name>
    <message>
        <source>FromVersion %1 is no version: no preparation and no section is due for it.</source>
        <translation>FromVersion %1 ist keine Version: dafür ist weder die Vorbereitung noch ein Abschnitt fällig.</translation>
    </message>
</context>
<context>
    <name>StartQueue</name>
    <message>
        <source>Waiting for an earlier update step to end...</source>
        <translation>Warten, bis ein früherer Update-Schritt endet …</translation>
    </message>
    <message>
        <source>An earlier update step is still running; this start changes nothing and the camera application starts.</source>
        <translation>Ein früherer Update-Schritt läuft noch; dieser Start ändert nichts, und die Kamera-Anwendung startet.</translation>
    </message>
    <message>
        <source>The update cannot run: %1. Nothing is changed; the camera application starts.</source>
        <translation>Das Update kann nicht laufen: %1. Es wird nichts geändert; die Kamera-Anwendung startet.</translation>
    </message>
</context>
<context>
    <name>StateFileChecks</name>
    <message>
        <source>The file %1 cannot be used (%2). It is left as it is and nothing is changed; the camera application starts.</source>
        <translation>Die Datei %1 kann nicht verwendet werden (%2). Sie bleibt, wie sie ist, und nichts wird geändert; die Kamera-Anwendung startet.</translation>
    </message>
    <message>
        <source>The file %1 cannot be used (%2) and no copy of it could be kept; the preparation does not replace it.</source>
        <translation>Die Datei %1 kann nicht verwendet werden (%2), und es konnte keine Kopie von ihr aufbewahrt werden; die Vorbereitung ersetzt sie nicht.</translation>
    </message>
    <message>
        <source>The file %1 cannot be used (%2); its bytes are kept in %3.</source>
        <translation>Die Datei %1 kann nicht verwendet werden (%2); ihr Inhalt wird in %3 aufbewahrt.</translation>
    </message>
    <message>
        <source>Not enough free space in %1 to record the update: %2 bytes free, %3 needed. Nothing is changed; the camera application starts.</source>
        <translation>Nicht genug freier Platz in %1, um das Update festzuhalten: %2 Bytes frei, %3 nötig. Nichts wird geändert; die Kamera-Anwendung startet.</translation>
    </message>
    <message>
        <source>Cannot record progress: %1</source>
        <translation>Der Fortschritt kann nicht festgehalten werden: %1</translation>
    </message>
</context>
<context>
    <name>TimeExpression</name>
    <message>
        <source>&apos;%1&apos; is not a time: use YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], HH:MM[:SS], now, today, yesterday, tomorrow, or a time span such as -2h or +1d, with UTC after a date or time in UTC.</source>
        <translation>„%1“ ist keine Zeitangabe: verwenden Sie JJJJ-MM-TT, JJJJ-MM-TT HH:MM[:SS], HH:MM[:SS], now, today, yesterday, tomorrow oder eine Zeitspanne wie -2h oder +1d, mit UTC nach einem Datum oder einer Uhrzeit in UTC.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time span such as -2h, -1h 30min or +1d.</source>
        <translation>„%1“ ist keine Zeitspanne wie -2h, -1h 30min oder +1d.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too far from now.</source>
        <translation>„%1“ liegt zu weit von jetzt entfernt.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a unit of time: use us, ms, s, min, h, d, w, M (months) or y.</source>
        <translation>„%1“ ist keine Zeiteinheit: verwenden Sie us, ms, s, min, h, d, w, M (Monate) oder y.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a date.</source>
        <translation>„%1“ ist kein Datum.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time of day.</source>
        <translation>„%1“ ist keine Uhrzeit.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; does not exist in the local time zone: the clocks skip it.</source>
        <translation>„%1“ gibt es in der lokalen Zeitzone nicht: die Uhren überspringen diese Zeit.</translation>
    </message>
    <message>
        <source>No time given.</source>
        <translation>Keine Zeit angegeben.</translation>
    </message>
</context>
<context>
    <name>UpdateConfig</name>
    <message>
        <source>TimeLimitSeconds %1 at the top level is not a whole number of seconds from 1 to %2: it is not used.</source>
        <translation>TimeLimitSeconds %1 auf oberster Ebene ist keine ganze Zahl von Sekunden zwischen 1 und %2: der Wert wird nicht verwendet.</translation>
    </message>
    <message>
        <source>TimeLimitSeconds %1 of %2 is not a whole number of seconds from 1 to %3: it is not used.</source>
        <translation>TimeLimitSeconds %1 von %2 ist keine ganze Zahl von Sekunden zwischen 1 und %3: der Wert wird nicht verwendet.</translation>
    </message>
    <message>
        <source>BeforeVersion %1 of %2 is no version: %2 is not due.</source>
        <translation>BeforeVersion %1 von %2 ist keine Version: %2 ist nicht fällig.</translation>
    </message>
    <message>
        <source>%1 is not an object (%2): %1 is not due, and it is kept as it is.</source>
        <translation>%1 ist kein Objekt (%2): %1 ist nicht fällig und bleibt, wie es ist.</translation>
    </message>
    <message>
        <source>NeedUpdate %1 of %2 is neither true nor false: %2 is not due.</source>
        <translation>NeedUpdate %1 von %2 ist weder true noch false: %2 ist nicht fällig.</translation>
    </message>
</context>
<context>
    <name>UpdateRun</name>
    <message>
        <source>The preparation failed %1 times; the tool goes on without it.</source>
        <translation>Die Vorbereitung ist %1-mal fehlgeschlagen; das Programm fährt ohne sie fort.</translation>
    </message>
    <message>
        <source>The start was ended; the camera restarts at a later start instead.</source>
        <translation>Der Start wurde beendet; die Kamera wird stattdessen bei einem späteren Start neu gestartet.</translation>
    </message>
    <message>
        <source>A package installation is still running; the camera restarts at a later start instead.</source>
        <translation>Eine Paketinstallation läuft noch; die Kamera wird stattdessen bei einem späteren Start neu gestartet.</translation>
    </message>
    <message>
        <source>The restart that an earlier start left for later comes now.</source>
        <translation>Der Neustart, den ein früherer Start auf später verschoben hat, folgt jetzt.</translation>
    </message>
    <message>
        <source>Failed: %1 (%2)</source>
        <translation>Fehlgeschlagen: %1 (%2)</translation>
    </message>
    <message>
        <source>Not started: this computer is not the camera board, and nothing on it was changed.</source>
        <translation>Nicht gestartet: Dieser Rechner ist nicht die Kameraplatine, an ihm wurde nichts geändert.</translation>
    </message>
</context>
<context>
    <name>titleWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Tarvell Processor V1.0.0</source>
        <translation>Tarvell Processor V1.0.0</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
</context>
</TS>
