import { RegisterPage } from './RegisterPage';

export default function HapusTagih() {
  return <RegisterPage kind="hapus-tagih" title="SLIK OJK - Daftar Hapus Tagih" />;
}
