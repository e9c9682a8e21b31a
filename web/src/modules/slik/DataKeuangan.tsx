import { KEUANGAN } from './api';
import { CoreSegment } from './CoreSegment';

export default function DataKeuangan() {
  return <CoreSegment seg={KEUANGAN} title="SLIK OJK - Data Keuangan Debitur" />;
}
