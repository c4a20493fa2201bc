<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CCertificates</name>
    <message>
        <source>Connection not private</source>
        <translation>Verbindung nicht privat</translation>
    </message>
    <message>
        <source>Your connection to %1 is not private</source>
        <translation>Ihre Verbindung zu %1 ist nicht privat</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not signed by an authority this computer trusts (it may be self-signed), so nothing shows that this server is %1.</source>
        <translation>Das Zertifikat des Servers ist von keiner Stelle unterschrieben, der dieser Computer vertraut (es ist möglicherweise selbst signiert). Nichts belegt also, dass dieser Server %1 ist.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is made out for another name than %1.</source>
        <translation>Das Zertifikat des Servers ist auf einen anderen Namen als %1 ausgestellt.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate for %1 has expired or is not valid yet.</source>
        <translation>Das Zertifikat des Servers für %1 ist abgelaufen oder noch nicht gültig.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate for %1 cannot be trusted.</source>
        <translation>Dem Zertifikat des Servers für %1 kann nicht vertraut werden.</translation>
    </message>
    <message>
        <source>Someone may be posing as this server. If you go on, the call&apos;s camera, microphone and screen would be sent to it, with what you type.</source>
        <translation>Möglicherweise gibt sich jemand als dieser Server aus. Wenn Sie fortfahren, würden Kamera, Mikrofon und Bildschirm des Anrufs an ihn gesendet, ebenso alles, was Sie eingeben.</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Fehler: %1</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Go on only if you know that this server uses this certificate, for example a test server of your own. It is taken for this call only.</source>
        <translation>Fahren Sie nur fort, wenn Sie wissen, dass dieser Server dieses Zertifikat verwendet, zum Beispiel ein eigener Testserver. Es wird nur für diesen Anruf angenommen.</translation>
    </message>
    <message>
        <source>Go on to %1 (unsafe)</source>
        <translation>Weiter zu %1 (unsicher)</translation>
    </message>
</context>
<context>
    <name>CSignIn</name>
    <message>
        <source>Sign-in cancelled</source>
        <translation>Anmeldung abgebrochen</translation>
    </message>
    <message>
        <source>Sign-in to the proxy %1 was cancelled</source>
        <translation>Die Anmeldung beim Proxy %1 wurde abgebrochen</translation>
    </message>
    <message>
        <source>Sign-in to %1 was cancelled</source>
        <translation>Die Anmeldung bei %1 wurde abgebrochen</translation>
    </message>
    <message>
        <source>This page is shown only after signing in with a user name and password.</source>
        <translation>Diese Seite wird erst nach der Anmeldung mit Benutzername und Passwort angezeigt.</translation>
    </message>
    <message>
        <source>Sign in again</source>
        <translation>Erneut anmelden</translation>
    </message>
</context>
<context>
    <name>CSignInDialog</name>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>The proxy %1 requires a user name and password.</source>
        <translation>Der Proxy %1 verlangt einen Benutzernamen und ein Passwort.</translation>
    </message>
    <message>
        <source>%1 requires a user name and password.</source>
        <translation>%1 verlangt einen Benutzernamen und ein Passwort.</translation>
    </message>
    <message>
        <source>It says: &quot;%1&quot;</source>
        <translation>Angabe des Servers: „%1“</translation>
    </message>
    <message>
        <source>Your connection to this site is not private: the password is sent unencrypted.</source>
        <translation>Ihre Verbindung zu dieser Website ist nicht privat: Das Passwort wird unverschlüsselt gesendet.</translation>
    </message>
    <message>
        <source>The user name or password was not accepted. Try again.</source>
        <translation>Benutzername oder Passwort wurden nicht akzeptiert. Versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>&amp;User name:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>&amp;Sign in</source>
        <translation>&amp;Anmelden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CSpelling</name>
    <message>
        <source>No spelling suggestions</source>
        <translation>Keine Vorschläge zur Rechtschreibung</translation>
    </message>
    <message>
        <source>&amp;Add to dictionary</source>
        <translation>Zum Wörterbuch &amp;hinzufügen</translation>
    </message>
</context>
<context>
    <name>DevTools</name>
    <message>
        <source>&amp;Show DevTools</source>
        <translation>DevTools &amp;anzeigen</translation>
    </message>
    <message>
        <source>Close DevTools</source>
        <translation>DevTools schließen</translation>
    </message>
    <message>
        <source>CefDevTools</source>
        <translation>CefDevTools</translation>
    </message>
</context>
<context>
    <name>Downloads</name>
    <message>
        <source>Download saved</source>
        <translation>Download gespeichert</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 in %2</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>Failed to load URL %1 with error %2 (%3).</source>
        <translation>Die URL %1 konnte nicht geladen werden, Fehler %2 (%3).</translation>
    </message>
</context>
<context>
    <name>FileChooser</name>
    <message>
        <source>Files this page accepts (%1)</source>
        <translation>Dateien, die diese Seite annimmt (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>Notifications</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>RendererFaults</name>
    <message>
        <source>This page cannot be shown.

Its renderer process stopped %1 times within %2 seconds, so it is not started again (last: %3). The system may be out of shared memory (/dev/shm), or the browser engine&apos;s helper processes may be missing.

Close this window to end the call.</source>
        <translation>Diese Seite kann nicht angezeigt werden.

Ihr Renderer-Prozess wurde innerhalb von %2 Sekunden %1-mal beendet und wird daher nicht erneut gestartet (zuletzt: %3). Möglicherweise ist der gemeinsame Speicher des Systems (/dev/shm) erschöpft, oder die Hilfsprozesse der Browser-Engine fehlen.

Schließen Sie dieses Fenster, um den Anruf zu beenden.</translation>
    </message>
    <message>
        <source>This page cannot be shown.

Neither the page nor the error page in its place could be shown (last: %1). The system may be out of shared memory (/dev/shm), or the browser engine&apos;s helper processes may be missing.

Close this window to end the call.</source>
        <translation>Diese Seite kann nicht angezeigt werden.

Weder die Seite noch die Fehlerseite an ihrer Stelle konnte angezeigt werden (zuletzt: %1). Möglicherweise ist der gemeinsame Speicher des Systems (/dev/shm) erschöpft, oder die Hilfsprozesse der Browser-Engine fehlen.

Schließen Sie dieses Fenster, um den Anruf zu beenden.</translation>
    </message>
    <message>
        <source>the page stopped (abnormal termination)</source>
        <translation>die Seite wurde beendet (abnormale Beendigung)</translation>
    </message>
    <message>
        <source>the page stopped (crashed)</source>
        <translation>die Seite wurde beendet (abgestürzt)</translation>
    </message>
    <message>
        <source>the page stopped (killed)</source>
        <translation>die Seite wurde beendet (abgebrochen)</translation>
    </message>
    <message>
        <source>the page stopped</source>
        <translation>die Seite wurde beendet</translation>
    </message>
</context>
<context>
    <name>ScreenInhibitor</name>
    <message>
        <source>Video call in progress</source>
        <translation>Videoanruf läuft</translation>
    </message>
</context>
<context>
    <name>ScreenPicker</name>
    <message>
        <source>Choose what to share with this call:</source>
        <translation>Wählen Sie, was Sie in diesem Anruf teilen:</translation>
    </message>
    <message>
        <source>Screens</source>
        <translation>Bildschirme</translation>
    </message>
    <message>
        <source>Windows</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>&amp;Share</source>
        <translation>&amp;Teilen</translation>
    </message>
</context>
<context>
    <name>ScreenShare</name>
    <message>
        <source>Share your entire screen with this call?</source>
        <translation>Ihren gesamten Bildschirm in diesem Anruf teilen?</translation>
    </message>
    <message>
        <source>The page will see everything on the screen, other windows included, until it stops sharing.</source>
        <translation>Die Seite sieht alles auf dem Bildschirm, auch andere Fenster, bis sie das Teilen beendet.</translation>
    </message>
    <message>
        <source>&amp;Share screen</source>
        <translation>Bildschirm &amp;teilen</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
</TS>
