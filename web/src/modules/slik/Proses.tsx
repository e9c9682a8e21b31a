import { ProsesPage } from './ProsesPage';

export default function Proses() {
  return <ProsesPage kode="SLIK" title="SLIK OJK - Proses Laporan" />;
}
