import { createContext, useContext } from 'react';

export const PageTitleContext = createContext<string>('');

export function usePageTitle(): string {
  return useContext(PageTitleContext);
}
