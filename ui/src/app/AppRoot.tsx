import { useCallback, useEffect, useReducer, useRef } from "react";
import { selectedFolderIds, type FolderEntry } from "../accounts/folderSelection";
import type { BatchAccount, LoginResult } from "../accounts/sourceAccount";
import { currentWindow, errorText, invoke, log } from "../bridge";
import type { EmailSummary } from "../commands";
import { AboutDialog } from "../dialogs/AboutDialog";
import { BackupTypeDialog } from "../dialogs/BackupTypeDialog";
import { ExitConfirmDialog } from "../dialogs/ExitConfirmDialog";
import type { ExportSettings } from "../export/exportState";
import type { TargetLoginState } from "../export/targetLogin";
import { HelpDialog } from "../dialogs/HelpDialog";
import { AuthScreen } from "../screens/AuthScreen";
import { BatchQueueScreen } from "../screens/BatchQueueScreen";
import { ExportScreen } from "../screens/ExportScreen";
import { PreviewScreen } from "../screens/PreviewScreen";
import type { StoredStates } from "../signin/storedStates";
import { useFocusKeeper } from "./focusKeeper";
import { Footer } from "./Footer";
import { appReducer, initialAppState, providerForNext, type DialogId } from "./appState";
import { foldersChosenForRun, isBackShown, isNextDisabled, isNextShown, statusText } from "./navigation";
import { applyTheme, readStoredDarkMode } from "./theme";
import { TitleBar } from "./TitleBar";

const HERE = "app/AppRoot.tsx";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The root of the main page: shared state, the shown screen, title bar, footer and dialogs. */
export function AppRoot() {
  const [state, dispatch] = useReducer(appReducer, null, () => initialAppState(readStoredDarkMode(storage())));
  const { screen, backupMode, batchAccounts, folders, emails, isDarkMode, isExecuting } = state;
  const { showBackupType, showAbout, showHelp, showExitConfirm } = state;

  // Next on `auth` in batch mode switches screens in a later timer; a timer
  // still waiting when the page goes away must not fire.
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);

  const screenRef = useRef<HTMLElement>(null);
  // What the screens keep from one showing to the next (Back, then Next again).
  const keptExpansion = useRef<ReadonlySet<string> | null>(null);
  const keptSettings = useRef<ExportSettings | null>(null);
  const keptTargets = useRef<StoredStates<TargetLoginState> | null>(null);
  useFocusKeeper(screen, screenRef);

  useEffect(() => applyTheme(isDarkMode, document.documentElement, storage()), [isDarkMode]);

  useEffect(() => {
    log.info("App started successfully.", HERE);
  }, []);

  const onLogin = useCallback(
    (provider: string, result: LoginResult) => {
      if (backupMode === "single") {
        log.info(
          `User authenticated with ${provider}. Folders retrieved: ${result.folders ? result.folders.length : 0}`,
          HERE,
        );
      }
      dispatch({ type: "signedIn", provider, result });
    },
    [backupMode],
  );

  const onAuthSuccess = useCallback((result: LoginResult | null) => dispatch({ type: "pendingLogin", result }), []);
  const onBulkImport = useCallback((accounts: BatchAccount[]) => dispatch({ type: "importAccounts", accounts }), []);
  const onExecutingChange = useCallback((executing: boolean) => dispatch({ type: "executing", executing }), []);
  const setSelectedProvider = useCallback((provider: string) => dispatch({ type: "selectProvider", provider }), []);
  const setFolders = useCallback((f: FolderEntry[]) => dispatch({ type: "setFolders", folders: f }), []);
  const setEmails = useCallback((e: EmailSummary[]) => dispatch({ type: "setEmails", emails: e }), []);
  const setBatchAccounts = useCallback((accounts: BatchAccount[]) => dispatch({ type: "setBatchAccounts", accounts }), []);
  const dialog = (id: DialogId, open: boolean) => () => dispatch({ type: "dialog", dialog: id, open });

  function goNext() {
    if (isNextDisabled(state)) return;
    switch (screen) {
      case "auth":
        if (state.pendingLogin) onLogin(providerForNext(state), state.pendingLogin);
        if (backupMode === "batch") {
          timers.current.push(window.setTimeout(() => dispatch({ type: "showScreen", screen: "batch" }), 0));
        }
        break;
      case "batch":
        dispatch({ type: "showScreen", screen: "preview" });
        break;
      case "preview":
        log.info(`User selected ${foldersChosenForRun(backupMode, folders, batchAccounts)} folders for processing.`, HERE);
        dispatch({ type: "showScreen", screen: "export" });
        break;
      case "export":
        break;
    }
  }

  function openLogs() {
    invoke("open_log_folder").catch((err) => console.error("open_log_folder failed:", errorText(err)));
  }

  return (
    <>
      <div className="screen-container">
        <TitleBar
          isDarkMode={isDarkMode}
          onToggleTheme={() => dispatch({ type: "toggleTheme" })}
          onHelp={dialog("help", true)}
          onInfo={dialog("about", true)}
          onMinimize={() => void currentWindow.minimize().catch(() => {})}
          onToggleMaximize={() => void currentWindow.toggleMaximize().catch(() => {})}
          onClose={dialog("exitConfirm", true)}
        />
        <main ref={screenRef} className="content outline-none" data-screen={screen} tabIndex={-1}>
          {screen === "auth" && (
            <AuthScreen
              onLogin={onLogin}
              onAuthSuccess={onAuthSuccess}
              isDarkMode={isDarkMode}
              selectedProvider={state.selectedProvider}
              setSelectedProvider={setSelectedProvider}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
              onBulkImport={onBulkImport}
            />
          )}
          {screen === "batch" && (
            <BatchQueueScreen
              accounts={batchAccounts}
              onRemove={(index) => dispatch({ type: "removeAccount", index })}
              onAddMore={() => dispatch({ type: "showScreen", screen: "auth" })}
              onClear={() => dispatch({ type: "clearQueue" })}
            />
          )}
          {screen === "preview" && (
            <PreviewScreen
              folders={folders}
              setFolders={setFolders}
              emails={emails}
              setEmails={setEmails}
              credentials={state.sourceCredentials}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
              setBatchAccounts={setBatchAccounts}
              keptExpansion={keptExpansion}
            />
          )}
          {screen === "export" && (
            <ExportScreen
              sourceCredentials={state.sourceCredentials}
              selectedFolders={selectedFolderIds(folders)}
              onExecutingChange={onExecutingChange}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
              keptSettings={keptSettings}
              keptTargets={keptTargets}
            />
          )}
        </main>
        <Footer
          status={statusText(state)}
          backShown={isBackShown(screen)}
          backDisabled={isExecuting}
          nextShown={isNextShown(screen)}
          nextDisabled={isNextDisabled(state)}
          onBack={() => dispatch({ type: "back" })}
          onNext={goNext}
          onLogs={openLogs}
        />
      </div>

      <HelpDialog isOpen={showHelp} onClose={dialog("help", false)} />
      <AboutDialog isOpen={showAbout} onClose={dialog("about", false)} />
      <ExitConfirmDialog
        isOpen={showExitConfirm}
        onClose={dialog("exitConfirm", false)}
        onConfirm={() => void invoke("exit_app").catch(() => {})}
        onMinimize={() => {
          void invoke("minimize_to_tray").catch(() => {});
          dispatch({ type: "dialog", dialog: "exitConfirm", open: false });
        }}
      />
      <BackupTypeDialog isOpen={showBackupType} onSelect={(mode) => dispatch({ type: "chooseBackupType", mode })} />
    </>
  );
}
