#pragma once
// Ends the app through its normal quit when the session asks it to stop (SIGTERM, SIGINT,
// SIGHUP), so the viewer and other children are stopped as on "Quit Cogwright".

// Installs the handlers; call once, after the QApplication exists.
void quitOnTerminationSignals();
