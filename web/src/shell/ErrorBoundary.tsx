import { Alert, Button } from '@mantine/core';
import { Component, type ReactNode } from 'react';

interface State {
  error: Error | null;
}

// A page that fails to render shows its error instead of a blank screen.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <Alert color="red" title="Halaman gagal ditampilkan">
        {this.state.error.message}
        <div>
          <Button mt="sm" size="xs" variant="light" onClick={() => window.location.reload()}>
            Muat ulang
          </Button>
        </div>
      </Alert>
    );
  }
}
