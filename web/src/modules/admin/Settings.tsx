import { MenuGroup } from '../../shell/MenuGroupPage';

// The administration menu's page: its sub-menus plus the tools without a menu row.
export default function Settings() {
  return (
    <MenuGroup extra={[
      { path: '/app/pengaturan/parameter', title: 'Parameter Sistem', icon: 'SlidersHorizontal' },
      { path: '/app/pengaturan/log', title: 'Log Sistem', icon: 'ScrollText' },
      { path: '/app/pengaturan/audit', title: 'Audit Penyesuaian', icon: 'ClipboardCheck' },
      { path: '/app/pengaturan/database', title: 'Konfigurasi Database', icon: 'Database' },
    ]} />
  );
}
