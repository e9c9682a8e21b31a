import { RegisterPage } from './RegisterPage';

export default function Debius() {
  return <RegisterPage kind="debius" title="SLIK OJK - Daftar Debius" />;
}
