import { Loader } from '@mantine/core';
import { useQueryClient } from '@tanstack/react-query';
import { Suspense, useEffect, useState } from 'react';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import { DatabaseSetup } from './auth/DatabaseSetup';
import { Login } from './auth/Login';
import { getSession, joinSession, SESSION_EVENT, type SessionUser } from './auth/session';
import { pages } from './modules/registry';
import { Layout } from './shell/Layout';
import { NotFound } from './shell/NotFound';
import { PageGuard } from './shell/PageGuard';
import { PageTitleContext } from './shell/usePageTitle';

function useSession(): SessionUser | null {
  const [user, setUser] = useState(getSession);
  const queryClient = useQueryClient();
  useEffect(() => {
    const update = () => {
      // Another user (or none) must not see the previous user's answers.
      queryClient.clear();
      setUser(getSession());
    };
    window.addEventListener(SESSION_EVENT, update);
    return () => window.removeEventListener(SESSION_EVENT, update);
  }, [queryClient]);
  return user;
}

function TabTitle({ title }: { title: string }) {
  useEffect(() => {
    document.title = `${title} - TARVIK`;
  }, [title]);
  return null;
}

// A tab opened without a session first asks the browser's other tabs for theirs.
function useJoining(): boolean {
  const [joining, setJoining] = useState(() => !getSession());
  useEffect(() => {
    let live = true;
    joinSession().then(() => live && setJoining(false));
    return () => {
      live = false;
    };
  }, []);
  return joining;
}

export function App() {
  const user = useSession();
  const joining = useJoining();
  if (!user && joining) return <Loader m="xl" data-testid="session-joining" />;
  if (!user) {
    return (
      <DatabaseSetup>
        <Login />
      </DatabaseSetup>
    );
  }
  return (
    <BrowserRouter>
      <Suspense fallback={<Loader />}>
        <Routes>
          <Route path="/" element={<Navigate to="/app" replace />} />
          <Route element={<Layout />} key={String(user.token)}>
            {pages.map((p) => (
              <Route
                key={p.path}
                path={p.path}
                element={
                  <PageTitleContext.Provider value={p.title}>
                    <TabTitle title={p.title} />
                    <PageGuard path={p.path}>
                      <p.component />
                    </PageGuard>
                  </PageTitleContext.Provider>
                }
              />
            ))}
            <Route path="*" element={<NotFound />} />
          </Route>
        </Routes>
      </Suspense>
    </BrowserRouter>
  );
}
