import { ProsesPage } from './ProsesPage';

export default function Lunas() {
  return <ProsesPage kode="SLIK_LUNAS" title="SLIK OJK - Pelaporan Lunas" />;
}
