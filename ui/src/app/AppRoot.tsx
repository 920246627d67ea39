import { useCallback, useEffect, useRef, useState } from "react";
import { currentWindow, errorText, invoke, log } from "../bridge";
import { AboutDialog } from "../dialogs/AboutDialog";
import { BackupTypeDialog } from "../dialogs/BackupTypeDialog";
import { ExitConfirmDialog } from "../dialogs/ExitConfirmDialog";
import { HelpDialog } from "../dialogs/HelpDialog";
import { AuthScreen } from "../screens/AuthScreen";
import { BatchQueueScreen } from "../screens/BatchQueueScreen";
import { ExportScreen } from "../screens/ExportScreen";
import { PreviewScreen } from "../screens/PreviewScreen";
import { Footer } from "./Footer";
import {
  backTarget,
  foldersChosenForRun,
  isBackShown,
  isNextDisabled,
  isNextShown,
  mergeImported,
  queueSignIn,
  removeAt,
  selectedFolderIds,
  statusText,
} from "./navigation";
import { applyTheme, readStoredDarkMode } from "./theme";
import { TitleBar } from "./TitleBar";
import type { BackupMode, BatchAccount, ConnectionCredentials, EmailSummary, FolderEntry, LoginResult, ScreenId } from "./types";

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
  const [screen, setScreen] = useState<ScreenId>("auth");
  const [backupMode, setBackupMode] = useState<BackupMode>("single");
  const [batchAccounts, setBatchAccounts] = useState<BatchAccount[]>([]);
  const [selectedProvider, setSelectedProvider] = useState("");
  const [sourceCredentials, setSourceCredentials] = useState<ConnectionCredentials | null>(null);
  const [folders, setFolders] = useState<FolderEntry[]>([]);
  const [emails, setEmails] = useState<EmailSummary[]>([]);
  const [pendingLogin, setPendingLogin] = useState<LoginResult | null>(null);
  const [isDarkMode, setIsDarkMode] = useState(() => readStoredDarkMode(storage()));
  const [showBackupType, setShowBackupType] = useState(true);
  const [showAbout, setShowAbout] = useState(false);
  const [showHelp, setShowHelp] = useState(false);
  const [showExitConfirm, setShowExitConfirm] = useState(false);
  const [isExecuting, setIsExecuting] = useState(false);

  // Next on `auth` in batch mode switches screens in a later timer; a timer
  // still waiting when the page goes away must not fire.
  const timers = useRef<number[]>([]);
  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);

  useEffect(() => applyTheme(isDarkMode, document.documentElement, storage()), [isDarkMode]);

  useEffect(() => {
    log.info("App started successfully.", HERE);
  }, []);

  const onLogin = useCallback(
    (provider: string, result: LoginResult) => {
      setSelectedProvider(provider);
      if (result.folders) setFolders(result.folders);
      if (result.credentials) setSourceCredentials(result.credentials);
      if (backupMode === "batch") {
        setBatchAccounts((queue) => queueSignIn(queue, provider, result));
        setPendingLogin(null);
      } else {
        log.info(
          `User authenticated with ${provider}. Folders retrieved: ${result.folders ? result.folders.length : 0}`,
          HERE,
        );
        setScreen("preview");
      }
    },
    [backupMode],
  );

  const onAuthSuccess = useCallback((result: LoginResult | null) => setPendingLogin(result), []);
  const onBulkImport = useCallback(
    (imported: BatchAccount[]) => setBatchAccounts((queue) => mergeImported(queue, imported)),
    [],
  );
  const onExecutingChange = useCallback((executing: boolean) => setIsExecuting(executing), []);

  const nav = { screen, backupMode, batchAccounts, folders, pendingLogin, selectedProvider };

  function goNext() {
    if (isNextDisabled(nav)) return;
    switch (screen) {
      case "auth":
        if (pendingLogin) onLogin(selectedProvider || "imap", pendingLogin);
        if (backupMode === "batch") timers.current.push(window.setTimeout(() => setScreen("batch"), 0));
        break;
      case "batch":
        setScreen("preview");
        break;
      case "preview":
        log.info(`User selected ${foldersChosenForRun(backupMode, folders, batchAccounts)} folders for processing.`, HERE);
        setScreen("export");
        break;
      case "export":
        break;
    }
  }

  function goBack() {
    const target = backTarget(screen, backupMode);
    if (target && !isExecuting) setScreen(target);
  }

  function chooseBackupType(mode: BackupMode) {
    setBackupMode(mode);
    setBatchAccounts([]);
    setPendingLogin(null);
    setShowBackupType(false);
  }

  function openLogs() {
    invoke("open_log_folder").catch((err) => console.error("open_log_folder failed:", errorText(err)));
  }

  // While a dialog is open the page under its veil takes neither pointer nor keyboard.
  const anyDialog = showBackupType || showAbout || showHelp || showExitConfirm;

  return (
    <>
      <div className="screen-container" inert={anyDialog}>
        <TitleBar
          isDarkMode={isDarkMode}
          onToggleTheme={() => setIsDarkMode((d) => !d)}
          onHelp={() => setShowHelp(true)}
          onInfo={() => setShowAbout(true)}
          onMinimize={() => void currentWindow.minimize().catch(() => {})}
          onToggleMaximize={() => void currentWindow.toggleMaximize().catch(() => {})}
          onClose={() => setShowExitConfirm(true)}
        />
        <main className="content" data-screen={screen}>
          {screen === "auth" && (
            <AuthScreen
              onLogin={onLogin}
              onAuthSuccess={onAuthSuccess}
              isDarkMode={isDarkMode}
              selectedProvider={selectedProvider}
              setSelectedProvider={setSelectedProvider}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
              onBulkImport={onBulkImport}
            />
          )}
          {screen === "batch" && (
            <BatchQueueScreen
              accounts={batchAccounts}
              onRemove={(index) => setBatchAccounts((queue) => removeAt(queue, index))}
              onAddMore={() => setScreen("auth")}
              onClear={() => setBatchAccounts([])}
            />
          )}
          {screen === "preview" && (
            <PreviewScreen
              folders={folders}
              setFolders={setFolders}
              emails={emails}
              setEmails={setEmails}
              credentials={sourceCredentials}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
              setBatchAccounts={setBatchAccounts}
            />
          )}
          {screen === "export" && (
            <ExportScreen
              sourceCredentials={sourceCredentials}
              selectedFolders={selectedFolderIds(folders)}
              onExecutingChange={onExecutingChange}
              backupMode={backupMode}
              batchAccounts={batchAccounts}
            />
          )}
        </main>
        <Footer
          status={statusText(nav)}
          backShown={isBackShown(screen)}
          backDisabled={isExecuting}
          nextShown={isNextShown(screen)}
          nextDisabled={isNextDisabled(nav)}
          onBack={goBack}
          onNext={goNext}
          onLogs={openLogs}
        />
      </div>

      <HelpDialog isOpen={showHelp} onClose={() => setShowHelp(false)} />
      <AboutDialog isOpen={showAbout} onClose={() => setShowAbout(false)} />
      <ExitConfirmDialog
        isOpen={showExitConfirm}
        onClose={() => setShowExitConfirm(false)}
        onConfirm={() => void invoke("exit_app").catch(() => {})}
        onMinimize={() => {
          void invoke("minimize_to_tray").catch(() => {});
          setShowExitConfirm(false);
        }}
      />
      <BackupTypeDialog isOpen={showBackupType} onSelect={chooseBackupType} />
    </>
  );
}
