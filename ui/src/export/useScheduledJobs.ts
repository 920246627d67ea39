// The list of stored jobs behind the "Active Schedules" dialog: loaded when
// the dialog opens and whenever a scheduled run has stamped its outcome.
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke, listen } from "../bridge";
import type { ScheduledJob } from "../commands";

export function useScheduledJobs(isOpen: boolean) {
  const [jobs, setJobs] = useState<ScheduledJob[]>([]);
  const [loading, setLoading] = useState(true);
  const [confirming, setConfirming] = useState<string | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = await invoke("get_scheduled_jobs");
      if (Array.isArray(list)) setJobs(list);
    } catch (err) {
      console.error("Failed to load scheduled jobs:", err);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (isOpen) void load();
  }, [isOpen, load]);

  useEffect(() => listen("schedules-updated", () => void load()), [load]);

  async function remove(id: string) {
    try {
      await invoke("remove_scheduled_job", { id });
      setJobs((list) => list.filter((j) => j.id !== id));
      setConfirming(null);
    } catch (err) {
      window.alert(`Failed to remove job: ${errorText(err)}`);
    }
  }

  return { jobs, loading, confirming, setConfirming, remove };
}
