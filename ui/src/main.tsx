import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installDragRegions, installLinkHandler } from "./bridge";
import { AppRoot } from "./app/AppRoot";
import "./styles/index.css";

installDragRegions();
installLinkHandler();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
