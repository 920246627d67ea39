// The welcome window's two window buttons. Their replies are not awaited.
import { installDragRegions, invoke } from "./bridge";

installDragRegions();

document.getElementById("minimize")?.addEventListener("click", () => {
  invoke("minimize_window").catch(() => {});
});
document.getElementById("close")?.addEventListener("click", () => {
  invoke("close_window").catch(() => {});
});
