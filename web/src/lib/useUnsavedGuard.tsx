import { Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';

// Asks before unsaved edits are dropped: on closing or reloading the tab (the
// browser's own question) and on a link inside the app (ours). `what` names the
// edits ("3 baris pemetaan LQ005-A").
export function useUnsavedGuard(dirty: boolean, what: string) {
  const navigate = useNavigate();
  const state = useRef({ dirty, what });
  state.current = { dirty, what };
  useEffect(() => {
    const beforeUnload = (e: BeforeUnloadEvent) => {
      if (!state.current.dirty) return;
      e.preventDefault();
      e.returnValue = '';
    };
    // Capturing on the document runs before the router's own link handler.
    const click = (e: MouseEvent) => {
      if (!state.current.dirty || e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey) return;
      const a = (e.target as Element | null)?.closest?.('a[href]') as HTMLAnchorElement | null;
      if (!a || a.target === '_blank' || a.origin !== window.location.origin) return;
      const to = a.pathname + a.search + a.hash;
      if (to === window.location.pathname + window.location.search + window.location.hash) return;
      e.preventDefault();
      e.stopPropagation();
      confirmDiscard(state.current.what, () => navigate(to));
    };
    window.addEventListener('beforeunload', beforeUnload);
    document.addEventListener('click', click, true);
    return () => {
      window.removeEventListener('beforeunload', beforeUnload);
      document.removeEventListener('click', click, true);
    };
  }, [navigate]);
}

export function confirmDiscard(what: string, discard: () => void) {
  modals.openConfirmModal({
    title: 'Perubahan belum disimpan',
    children: <Text size="sm">{what} belum disimpan. Buang perubahan itu?</Text>,
    labels: { confirm: 'Buang perubahan', cancel: 'Kembali' },
    confirmProps: { color: 'red' },
    onConfirm: discard,
  });
}
